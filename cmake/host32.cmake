# The 32-bit host build (preset host32): runs its programs natively where the
# kernel executes 32-bit code, else under qemu-i386 (Debian's qemu-user), which
# ctest then puts in front of every test program (CMAKE_CROSSCOMPILING_EMULATOR,
# also for GoogleTest's test discovery). A probe program decides; when neither
# way runs it, configuring fails rather than leaving the tests unable to start.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "PELLMOR_HOST32 needs a 32-bit compiler (the host32 preset's toolchain, g++-multilib): "
                      "this one has ${CMAKE_SIZEOF_VOID_P}-byte pointers")
endif()

set(PELLMOR_PROBE_DIR ${CMAKE_BINARY_DIR}/probe32)
file(WRITE ${PELLMOR_PROBE_DIR}/probe.cpp "int main() { return sizeof(void*) == 4 ? 0 : 3; }\n")
try_compile(PELLMOR_PROBE_BUILT ${PELLMOR_PROBE_DIR}/build ${PELLMOR_PROBE_DIR}/probe.cpp
            COPY_FILE ${PELLMOR_PROBE_DIR}/probe OUTPUT_VARIABLE PELLMOR_PROBE_LOG)
if(NOT PELLMOR_PROBE_BUILT)
  message(FATAL_ERROR "cannot link a 32-bit program (install g++-multilib):\n${PELLMOR_PROBE_LOG}")
endif()
execute_process(COMMAND ${PELLMOR_PROBE_DIR}/probe RESULT_VARIABLE PELLMOR_PROBE_NATIVE
                OUTPUT_QUIET ERROR_QUIET)
if(PELLMOR_PROBE_NATIVE EQUAL 0)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
  # The toolchain names a target system, which makes CMake take the build for a
  # cross build; but its programs run here as they are. Said so, a build step
  # that runs one of the project's programs (the code-page table generator) is
  # given its path, as in a native build, rather than a bare target name.
  set(CMAKE_CROSSCOMPILING OFF)
  message(STATUS "32-bit host build: this machine runs 32-bit code; tests run natively")
else()
  find_program(PELLMOR_QEMU_I386 qemu-i386)
  if(NOT PELLMOR_QEMU_I386)
    message(FATAL_ERROR "this machine cannot run 32-bit code (${PELLMOR_PROBE_NATIVE}) and qemu-i386 is "
                        "missing: install qemu-user")
  endif()
  # -L /: the i386 loader and libraries are the host's own multiarch ones.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELLMOR_QEMU_I386} -L /)
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${PELLMOR_PROBE_DIR}/probe
                  RESULT_VARIABLE PELLMOR_PROBE_EMULATED OUTPUT_QUIET ERROR_QUIET)
  if(NOT PELLMOR_PROBE_EMULATED EQUAL 0)
    message(FATAL_ERROR "qemu-i386 cannot run the 32-bit probe program either (${PELLMOR_PROBE_EMULATED})")
  endif()
  message(STATUS "32-bit host build: this machine cannot run 32-bit code; tests run under ${PELLMOR_QEMU_I386}")
endif()

# The product's decode-table builder, decoding loop and CRC-32 tables
# (cmake/stub_flags.cmake): these tests run them; the 64-bit builds run the table
# builder that fills the root by doubling, the loop with its fast rounds and the
# CRC-32 sliced by eight.
add_compile_definitions(PELLMOR_COMPACT_TABLE_BUILDER PELLMOR_COMPACT_INFLATE)
# The CRC-32's switch matters to its own file alone.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/core/crc32.cpp PROPERTIES COMPILE_DEFINITIONS PELLMOR_COMPACT_CRC)
