# Windows build: the installer stub (GUI, PE32 or PE32+), built small: no C++
# runtime pieces that allocate or throw, dead sections dropped, symbols stripped.
# The size and import gate runs as a test of this build.
enable_language(RC)
file(GLOB PELLMOR_WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/windows/*.cpp)

include(${CMAKE_SOURCE_DIR}/cmake/stub_flags.cmake)
# No C runtime start-up: the image begins at StubEntry (src/platform/windows/entry.cpp),
# which runs the installer and ends with ExitProcess. That saves about 11 KiB of the
# budget. msvcrt stays linked for the memcpy/memset calls GCC emits; libgcc gives
# the stack probe and 64-bit division helpers on i686.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(PELLMOR_STUB_ENTRY _StubEntry)
else()
  set(PELLMOR_STUB_ENTRY StubEntry)
endif()
set(PELLMOR_STUB_LINK_FLAGS -Wl,--gc-sections -s -mwindows -nostartfiles -nostdlib
    -Wl,-e,${PELLMOR_STUB_ENTRY} -Wl,--enable-stdcall-fixup)
# The load-configuration directory (src/platform/windows/load_config.cpp): no code
# refers to the structure, so -u keeps it from the section garbage collection, and
# the link map gives its address to cmake/set_load_config.py, which writes the
# data directory entry that GNU ld leaves empty. i686 symbols carry a leading '_'.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(PELLMOR_LOAD_CONFIG_SYMBOL __load_config_used)
else()
  set(PELLMOR_LOAD_CONFIG_SYMBOL _load_config_used)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Reproducible stubs: GNU ld writes the time of the link into the COFF header's
# TimeDateStamp, and the PE checksum it computes over the image changes with it,
# so two builds of the same sources would differ in those bytes, and so would
# every package made from them. The stamp is fixed instead: SOURCE_DATE_EPOCH
# when it is set at configure time (ld takes it from the environment of the
# link), else 0 (--no-insert-timestamp). ld still computes the checksum.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(pellmor_default_stamp "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(pellmor_default_stamp 0)
endif()
set(PELLMOR_STUB_TIME_STAMP ${pellmor_default_stamp} CACHE STRING
    "TimeDateStamp of the stubs' COFF header (seconds since 1970; 0: none)")
if(NOT PELLMOR_STUB_TIME_STAMP MATCHES "^[0-9]+$" OR PELLMOR_STUB_TIME_STAMP GREATER 4294967295)
  message(FATAL_ERROR "PELLMOR_STUB_TIME_STAMP (SOURCE_DATE_EPOCH) \"${PELLMOR_STUB_TIME_STAMP}\" is not a count of seconds that fits in 32 bits")
endif()
if(PELLMOR_STUB_TIME_STAMP EQUAL 0)
  list(APPEND PELLMOR_STUB_LINK_FLAGS -Wl,--no-insert-timestamp)
  set(PELLMOR_STUB_LINK_LAUNCHER)
else()
  set(PELLMOR_STUB_LINK_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PELLMOR_STUB_TIME_STAMP})
endif()

pellmor_stub_speed_flags()

# One stub per manifest: asInvoker for ordinary packages, requireAdministrator
# for packages whose header demands administrator rights; each also in a UTF-8
# variant whose manifest makes UTF-8 the process's ANSI code page, for
# packages built with --codepage utf-8.
#
# The stub image carries no resources at all: every byte of its room goes to
# code. Its resources (the dialog templates, the manifest, the default icon and
# version information) stand beside it in a resource-only companion,
# NAME.rsrc: a PE DLL with no code, no entry point and one .rsrc section.
# pellmor-pack reads them from there and puts them into every package's own
# package section (packer/pe/package_section.h), whose resource directory the
# loader and the stub's FindResource calls then use.
function(pellmor_stub name manifest_rc)
  add_executable(${name} WIN32 ${PELLMOR_STUB_SOURCES} ${PELLMOR_WINDOWS_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/resources)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PELLMOR_STUB_CXX_FLAGS}>)
  target_link_options(${name} PRIVATE ${PELLMOR_STUB_LINK_CXX_FLAGS} ${PELLMOR_STUB_LINK_FLAGS})
  target_link_libraries(${name} PRIVATE kernel32 user32 advapi32 msvcrt gcc)
  if(PELLMOR_STUB_LINK_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_LINKER_LAUNCHER "${PELLMOR_STUB_LINK_LAUNCHER}")
  endif()
  target_link_options(${name} PRIVATE -Wl,-u,${PELLMOR_LOAD_CONFIG_SYMBOL} -Wl,-Map=$<TARGET_FILE:${name}>.map)
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/set_load_config.py
                             $<TARGET_FILE:${name}> $<TARGET_FILE:${name}>.map
                     VERBATIM)

  # The companion: a module (no import library) named NAME.rsrc, linked from
  # the resources alone. -nostdlib and -e 0: no start-up code, no entry point,
  # no imports; cmake/companion.ld keeps the .rsrc section alone; a fixed image
  # base (not one hashed from the name); -s: no symbols. The same fixed time
  # stamp as the stub.
  add_library(${name}-rsrc MODULE ${CMAKE_SOURCE_DIR}/resources/stub.rc ${manifest_rc})
  set_target_properties(${name}-rsrc PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".rsrc"
                        LINKER_LANGUAGE C LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/companion.ld)
  target_include_directories(${name}-rsrc PRIVATE ${CMAKE_SOURCE_DIR}/resources)
  target_link_options(${name}-rsrc PRIVATE -nostdlib -Wl,-e,0 -Wl,--disable-auto-image-base -s
                      -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/companion.ld)
  if(PELLMOR_STUB_TIME_STAMP EQUAL 0)
    target_link_options(${name}-rsrc PRIVATE -Wl,--no-insert-timestamp)
  else()
    set_target_properties(${name}-rsrc PROPERTIES C_LINKER_LAUNCHER "${PELLMOR_STUB_LINK_LAUNCHER}")
  endif()
  # Building the stub builds its companion: neither is of use without the other.
  add_dependencies(${name} ${name}-rsrc)
endfunction()

pellmor_stub(pellmor-stub ${CMAKE_SOURCE_DIR}/resources/manifest_invoker.rc)
pellmor_stub(pellmor-stub-admin ${CMAKE_SOURCE_DIR}/resources/manifest_admin.rc)
pellmor_stub(pellmor-stub-utf8 ${CMAKE_SOURCE_DIR}/resources/manifest_invoker_utf8.rc)
pellmor_stub(pellmor-stub-admin-utf8 ${CMAKE_SOURCE_DIR}/resources/manifest_admin_utf8.rc)
set(PELLMOR_STUBS pellmor-stub pellmor-stub-admin pellmor-stub-utf8 pellmor-stub-admin-utf8)

enable_testing()
foreach(stub ${PELLMOR_STUBS})
  add_test(NAME ${stub}_size_and_imports
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/gate/check_stub.sh $<TARGET_FILE:${stub}>
                   $<TARGET_FILE:${stub}-rsrc> ${PELLMOR_OBJDUMP} ${PELLMOR_STUB_LIMIT} ${PELLMOR_STUB_TIME_STAMP})
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/windows_extra.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/windows_extra.cmake)
endif()
