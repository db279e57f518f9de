# End-to-end tests under Wine, registered in the host build: the package maker
# for the fixtures, one ctest test per case of tests/e2e/cases/*.sh (e2e_<case>,
# against the stub tests/e2e/lib.sh chooses: the i686 product where the machine
# runs 32-bit code, else the x86_64 twin), and one per twin's own case
# (e2e_x86_64_<case>, skipped where the suite runs the twin anyway), and where the
# kernel refuses 32-bit code one or more product cases through qemu-i386
# (e2e_i686_ns_<case>, tests/e2e/i386_ns.sh). They need the
# x86_64 build (twin, robot, impostor) in PELLMOR_WIN64_DIR and, for the product,
# the i686 build in PELLMOR_WIN32_DIR; without a build, wine64 or Xvfb each test
# reports why and is skipped (failed under PELLMOR_E2E_STRICT=1). Not part of
# sanitizer or 32-bit host builds: they would run the same Windows programs again.
if(PELLMOR_HOST32)
  return()
endif()
set(PELLMOR_WIN64_DIR ${CMAKE_SOURCE_DIR}/build/win64 CACHE PATH
    "x86_64 Windows build holding pellmor-stub.exe, pellmor-robot.exe and pellmor-impostor.exe")
set(PELLMOR_WIN32_DIR ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
    "i686 Windows build holding the product's pellmor-stub.exe and pellmor-stub-admin.exe")

add_executable(make_e2e_package ${CMAKE_SOURCE_DIR}/tests/e2e/make_e2e_package.cpp)
target_link_libraries(make_e2e_package PRIVATE packer)
target_compile_options(make_e2e_package PRIVATE ${PELLMOR_WARNINGS})

if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()

execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh --list
                OUTPUT_VARIABLE PELLMOR_E2E_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" PELLMOR_E2E_CASES "${PELLMOR_E2E_CASES}")
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh --list-twin
                OUTPUT_VARIABLE PELLMOR_E2E_TWIN_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" PELLMOR_E2E_TWIN_CASES "${PELLMOR_E2E_TWIN_CASES}")
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh --list-ns
                OUTPUT_VARIABLE PELLMOR_E2E_NS_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" PELLMOR_E2E_NS_CASES "${PELLMOR_E2E_NS_CASES}")
file(GLOB PELLMOR_E2E_CASE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/cases/*.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh
             ${PELLMOR_E2E_CASE_FILES})

set(PELLMOR_E2E_ENV "PELLMOR_WIN64_DIR=${PELLMOR_WIN64_DIR}" "PELLMOR_WIN32_DIR=${PELLMOR_WIN32_DIR}"
    "PELLMOR_MAKE_PACKAGE=$<TARGET_FILE:make_e2e_package>" "PELLMOR_E2E_OUT=${CMAKE_BINARY_DIR}/e2e")
foreach(case ${PELLMOR_E2E_CASES})
  add_test(NAME e2e_${case} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh ${case})
  set_tests_properties(e2e_${case} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 240
                       ENVIRONMENT "${PELLMOR_E2E_ENV}")
endforeach()
# 20,000 entries under Wine take about a minute on an idle machine; a loaded one
# is given room.
set_tests_properties(e2e_twenty_thousand_entries PROPERTIES TIMEOUT 900)
foreach(case ${PELLMOR_E2E_TWIN_CASES})
  add_test(NAME e2e_x86_64_${case} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh ${case})
  set_tests_properties(e2e_x86_64_${case} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 240
                       ENVIRONMENT "${PELLMOR_E2E_ENV};PELLMOR_E2E_PIN=x86_64")
endforeach()
# The product's own cases through qemu-i386 in a private namespace, where the
# kernel refuses 32-bit code (skipped where it runs 32-bit code). A fresh prefix
# takes minutes there: each 32-bit process runs under emulation.
foreach(case ${PELLMOR_E2E_NS_CASES})
  add_test(NAME e2e_i686_ns_${case} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/cases.sh ${case})
  set_tests_properties(e2e_i686_ns_${case} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 900
                       ENVIRONMENT "${PELLMOR_E2E_ENV};PELLMOR_E2E_PIN=i686-ns")
endforeach()
