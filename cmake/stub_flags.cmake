# How the stub's code is compiled: for size, with no C++ runtime pieces that
# allocate or throw, dead code droppable by the linker. Shared by the Windows
# builds (cmake/stub_windows.cmake) and by the i686 Linux build of the decoder's
# instruction-count benchmark (bench/decode/i686/), so that the benchmark
# measures the code exactly as the product is built.
# -Oz: GCC's -Os and more so (constants by push and pop, no alignment padding);
# it saves about 270 bytes of the i686 image against -Os, and costs the decoding
# job no measurable instructions (bench/RESULTS.md).
# -fomit-frame-pointer: mingw's i686 compiler keeps EBP as a frame pointer at any
# level; freed, it is one more of i686's eight registers and every function loses
# its frame set-up: about 700 bytes of the i686 image (x86_64 omits it already).
# PELLMOR_COMPACT_TABLE_BUILDER: the decode-table builder stores every slot of
# the root instead of filling it by doubling (src/decode/huffman_tables.cpp):
# about 570 bytes less i686 code for about 4 % more decoding instructions on
# libdeflate's streams. The host32 tests build it the same way.
# PELLMOR_COMPACT_INFLATE: the decoding loop without its fast rounds, every code
# taken as near the end of an input chunk (src/decode/inflate.cpp): about 440
# bytes less i686 code; the decoding job takes 5 % fewer instructions on text
# and 18 % more on poorly compressible data (bench/RESULTS.md). The host32 tests
# build it the same way.
# PELLMOR_COMPACT_CRC: where the processor lacks PCLMULQDQ the CRC-32 takes one
# byte a step over one table instead of eight bytes over eight (src/core/crc32.cpp):
# about 190 bytes less i686 code; processors with it fold as before. The host32
# tests build it the same way.
set(PELLMOR_STUB_CXX_FLAGS -Oz -fomit-frame-pointer -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections -fno-stack-protector -Wall -Wextra -Wno-unused-parameter
    -Wno-cast-function-type -DPELLMOR_COMPACT_TABLE_BUILDER -DPELLMOR_COMPACT_INFLATE
    -DPELLMOR_COMPACT_CRC)
# x86_64: mingw's compiler defaults to the medium code model, which reaches each
# variable of another file through a pointer of its own (.refptr, each with a
# base relocation). The stub is far below 2 GiB, so the small model reaches them
# directly, relative to the instruction: about 650 bytes fewer, and no absolute
# address is left to relocate; the image still moves anywhere (DYNAMIC_BASE set,
# RELOCS_STRIPPED clear, checked by tests/gate/check_stub.sh).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND PELLMOR_STUB_CXX_FLAGS -mcmodel=small)
endif()
# Link-time optimisation: the stub's files are compiled into GCC's intermediate
# form and optimised as one program when linked. A routine called from one
# place is merged into its caller, and a routine no other file calls keeps
# nothing it needs only to be callable from anywhere. About 1,700 bytes of i686 code, no change in behaviour; the link
# repeats the compile flags (PELLMOR_STUB_LINK_CXX_FLAGS), which is where the
# code is then generated, in one piece (-flto-partition=one). But not with a
# section per routine and per variable there: that costs about 90 bytes of code,
# and the zero-initialised variables (11 KiB) would land in the file as .data.
list(APPEND PELLMOR_STUB_CXX_FLAGS -flto)
set(PELLMOR_STUB_LINK_CXX_FLAGS ${PELLMOR_STUB_CXX_FLAGS} -flto-partition=one)
list(REMOVE_ITEM PELLMOR_STUB_LINK_CXX_FLAGS -ffunction-sections -fdata-sections)

# Files compiled for speed instead (PELLMOR_STUB_SPEED_FLAGS), none at present.
# The candidate is the decoder's hot loop, src/decode/inflate.cpp: at -O2 it
# costs 344 bytes on i686 (480 on x86_64) and takes up to 11 % fewer
# instructions on poorly compressible data, hardly any fewer on text
# (bench/RESULTS.md).
# The image is padded to 34304 bytes in a package, and what the code leaves of
# that is the room for the package's own icon and version information, so
# those bytes do not pay for themselves.
set(PELLMOR_STUB_SPEED_SOURCES)
set(PELLMOR_STUB_SPEED_FLAGS -O2)

# Gives the files of PELLMOR_STUB_SPEED_SOURCES their flags (after the target's own,
# so they win); call it in the directory that defines the stub's targets.
function(pellmor_stub_speed_flags)
  set_source_files_properties(${PELLMOR_STUB_SPEED_SOURCES} PROPERTIES COMPILE_OPTIONS "${PELLMOR_STUB_SPEED_FLAGS}")
endfunction()
