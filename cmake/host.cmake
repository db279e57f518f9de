# Linux build: the stub's code over the POSIX stand-in, the packer, the tests,
# the fuzz targets (clang, PELLMOR_FUZZ) and the benchmarks.
option(PELLMOR_SKIP_BENCH "Do not build the benchmarks" OFF)
option(PELLMOR_HOST32 "32-bit build of the tests (preset host32; natively or under qemu-i386)" OFF)
if(PELLMOR_HOST32)
  include(${CMAKE_SOURCE_DIR}/cmake/host32.cmake)
endif()
set(PELLMOR_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
# 64-bit file offsets and times in 32-bit builds too (glibc's _FILE_OFFSET_BITS and
# _TIME_BITS; no change on 64-bit): packages and the stand-in's files may pass
# 2 GiB, and DOS times reach 2107, far past a 32-bit time_t's 2038.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

file(GLOB PELLMOR_STANDIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/posix/*.cpp)
add_library(stub_core STATIC ${PELLMOR_STUB_SOURCES} ${PELLMOR_STANDIN_SOURCES})
target_include_directories(stub_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/resources)
target_compile_options(stub_core PRIVATE ${PELLMOR_WARNINGS})

# The package writer library and the pellmor-pack command.
# Its floors, bottom to top (tests/gate/check_floors.sh): base, text, zip, pe,
# read, build, cli; main.cpp alone stands in packer/ and is the program.
file(GLOB PELLMOR_PACKER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/packer/base/*.cpp
  ${CMAKE_SOURCE_DIR}/packer/text/*.cpp
  ${CMAKE_SOURCE_DIR}/packer/zip/*.cpp
  ${CMAKE_SOURCE_DIR}/packer/pe/*.cpp
  ${CMAKE_SOURCE_DIR}/packer/read/*.cpp
  ${CMAKE_SOURCE_DIR}/packer/build/*.cpp
  ${CMAKE_SOURCE_DIR}/packer/cli/*.cpp)
# The code-page tables, generated at build time from the C library's iconv.
add_executable(make_codepage_tables ${CMAKE_SOURCE_DIR}/packer/text/tables/make_codepage_tables.cpp)
target_compile_options(make_codepage_tables PRIVATE ${PELLMOR_WARNINGS})
set(PELLMOR_CODEPAGE_TABLES ${CMAKE_BINARY_DIR}/generated/codepage_tables.inc)
add_custom_command(OUTPUT ${PELLMOR_CODEPAGE_TABLES}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
                   COMMAND make_codepage_tables ${PELLMOR_CODEPAGE_TABLES}
                   DEPENDS make_codepage_tables
                   COMMENT "Code-page tables from iconv")
add_library(packer STATIC ${PELLMOR_PACKER_SOURCES} ${PELLMOR_CODEPAGE_TABLES})
target_include_directories(packer PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_include_directories(packer PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(packer PUBLIC stub_core PkgConfig::LIBDEFLATE ZLIB::ZLIB Threads::Threads)
target_compile_options(packer PRIVATE ${PELLMOR_WARNINGS})
if(EXISTS ${CMAKE_SOURCE_DIR}/packer/main.cpp)
  add_executable(pellmor-pack ${CMAKE_SOURCE_DIR}/packer/main.cpp)
  target_link_libraries(pellmor-pack PRIVATE packer)
  target_compile_options(pellmor-pack PRIVATE ${PELLMOR_WARNINGS})
  target_compile_definitions(pellmor-pack PRIVATE PELLMOR_VERSION="${PROJECT_VERSION}")
  # The source tree's stubs, for this program in this build folder only (main.cpp).
  target_compile_definitions(pellmor-pack PRIVATE PELLMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             PELLMOR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  if(NOT PELLMOR_FUZZ)
    include(${CMAKE_SOURCE_DIR}/cmake/install.cmake)
  endif()
endif()

if(PELLMOR_FUZZ)
  # The packer as code under test (pe_resources_fuzz): with coverage, so that the
  # target is guided by what the packer's readers reach. The other targets use
  # the packer only in their checks and mutators, and link it without.
  add_library(packer_covered STATIC ${PELLMOR_PACKER_SOURCES} ${PELLMOR_CODEPAGE_TABLES})
  target_include_directories(packer_covered PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
  target_include_directories(packer_covered PRIVATE ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(packer_covered PUBLIC stub_core PkgConfig::LIBDEFLATE ZLIB::ZLIB Threads::Threads)
  target_compile_options(packer_covered PRIVATE ${PELLMOR_WARNINGS} -fsanitize=fuzzer-no-link,address,undefined)
  file(GLOB PELLMOR_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(src ${PELLMOR_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_support.cpp)
    if(name STREQUAL "pe_resources_fuzz")
      target_link_libraries(${name} PRIVATE packer_covered)
    else()
      target_link_libraries(${name} PRIVATE packer)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # The harness (the target's checks, its mutator, the drive set-up) is compiled
    # without coverage: libFuzzer weighs every feature a run reaches, and the
    # checks' loops and comparisons would only add features and comparison
    # records to every run, none of them about the code under test.
    target_compile_options(${name} PRIVATE -fsanitize=address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
  target_compile_options(stub_core PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  # The stand-in is test machinery, not code under test: its maps and strings
  # would only add coverage points to trace and features to weigh on every run.
  set_source_files_properties(${PELLMOR_STANDIN_SOURCES} PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  # The table builder and the CRC-32 compare loop counters, code lengths and
  # counts, never a value read from the input that a mutation must match: their
  # comparisons go unrecorded (no -fsanitize-coverage=trace-cmp), which made up
  # most of a run's time (every slot of a table, every byte of a CRC). The path
  # helpers' comparisons are lengths and every character of every path against
  # a separator; the entry-name checks, which decide what a name may hold, keep
  # theirs. Their coverage and every sanitizer check stay.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/decode/huffman_tables.cpp ${CMAKE_SOURCE_DIR}/src/core/crc32.cpp
                              ${CMAKE_SOURCE_DIR}/src/core/path_utils.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  target_compile_options(packer PRIVATE -fsanitize=address,undefined)
  if(TARGET pellmor-pack)  # links the sanitized packer library
    target_link_options(pellmor-pack PRIVATE -fsanitize=address,undefined)
  endif()
  return()
endif()

# Everything below is tests and benchmarks. A distribution builds the packer
# alone (-DBUILD_TESTING=OFF), on a machine that need not have GoogleTest.
option(BUILD_TESTING "Build the tests (GoogleTest), the end-to-end cases and the benchmarks" ON)
if(NOT BUILD_TESTING)
  return()
endif()
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB PELLMOR_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/startup/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/archive/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/installer/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/decode/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/dialogs/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/crypt/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/packer/*/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/interop/*_test.cpp)
add_executable(unit_tests ${PELLMOR_TEST_SOURCES})
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(unit_tests PRIVATE packer GTest::gtest GTest::gtest_main ZLIB::ZLIB Threads::Threads)
target_compile_options(unit_tests PRIVATE ${PELLMOR_WARNINGS})
target_compile_definitions(unit_tests PRIVATE PELLMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)

# The floors of src/ and of packer/: every include points down (tests/gate/check_floors.sh).
add_test(NAME floors COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gate/check_floors.sh)
add_test(NAME floors_check_refuses_upward_includes COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gate/check_floors_test.sh)

# The fuzz targets' seed corpora: each input runs once through its target's code,
# linked with a plain driver instead of libFuzzer (tests/fuzz/replay_main.cpp).
file(GLOB PELLMOR_REPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${PELLMOR_REPLAY_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_support.cpp
                 ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE packer ZLIB::ZLIB ${CMAKE_DL_LIBS})
  target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name}_replay PRIVATE ${PELLMOR_WARNINGS})
  add_test(NAME fuzz_corpus_${name} COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
endforeach()

if(TARGET pellmor-pack)
  # Scripts start pellmor-pack themselves: where the build's programs need an
  # emulator (host32 under qemu-i386), they get a wrapper that starts it under one.
  set(PELLMOR_PACK_COMMAND $<TARGET_FILE:pellmor-pack>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " PELLMOR_EMULATOR_LINE)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/pellmor-pack-emulated
         CONTENT "#!/bin/sh\nexec ${PELLMOR_EMULATOR_LINE} '$<TARGET_FILE:pellmor-pack>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(PELLMOR_PACK_COMMAND ${CMAKE_BINARY_DIR}/pellmor-pack-emulated)
  endif()
  file(GLOB PELLMOR_CLI_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/packer/*/*_cli_test.sh)
  foreach(script ${PELLMOR_CLI_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME ${name} COMMAND bash ${script} ${PELLMOR_PACK_COMMAND} ${CMAKE_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)  # a tool or a Windows build is missing
  endforeach()
endif()

if(NOT PELLMOR_SKIP_BENCH)
  # Instruction counts of the decoder against zlib and libdeflate (bench/decode/count_instructions.sh).
  add_executable(inflate_count ${CMAKE_SOURCE_DIR}/bench/decode/inflate_count.cpp)
  target_compile_definitions(inflate_count PRIVATE PELLMOR_BENCH_CORPUS)
  target_link_libraries(inflate_count PRIVATE stub_core PkgConfig::LIBDEFLATE ZLIB::ZLIB)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    file(GLOB PELLMOR_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*/*_bench.cpp)
    foreach(src ${PELLMOR_BENCH_SOURCES})
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE packer benchmark::benchmark ZLIB::ZLIB)
    endforeach()
  endif()
endif()
include(${CMAKE_SOURCE_DIR}/cmake/e2e.cmake OPTIONAL)
