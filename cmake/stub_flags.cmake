# How the stub's code is compiled: for size, with no C++ runtime pieces that
# allocate or throw, dead code droppable by the linker. Shared by the Windows
# builds (cmake/stub_windows.cmake) and by the i686 Linux build of the decoder's
# instruction-count benchmark (bench/decode/i686/), so that the benchmark
# measures the code exactly as the product is built.
set(PELLMOR_STUB_CXX_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections -fno-stack-protector -Wall -Wextra -Wno-unused-parameter
    -Wno-cast-function-type)

# The decoder's hot loop is compiled for speed: at -Os GCC keeps the bit buffer
# and its count in memory on i686 and calls the match copy out of line; -O2
# keeps them in registers. The cost in bytes is given in bench/decode/RESULTS.md.
set(PELLMOR_STUB_SPEED_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../src/decode/inflate.cpp)
set(PELLMOR_STUB_SPEED_FLAGS -O2)

# Gives the files of PELLMOR_STUB_SPEED_SOURCES their flags (after the target's own,
# so they win); call it in the directory that defines the stub's targets.
function(pellmor_stub_speed_flags)
  set_source_files_properties(${PELLMOR_STUB_SPEED_SOURCES} PROPERTIES COMPILE_OPTIONS "${PELLMOR_STUB_SPEED_FLAGS}")
endfunction()
