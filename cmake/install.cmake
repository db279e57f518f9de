# Installing the packer where a distribution expects it, and a .deb of it:
#   bin/pellmor-pack
#   share/pellmor/stubs/win32/pellmor-stub*.exe    the i686 stubs (the product)
#   share/pellmor/stubs/win32/pellmor-stub*.rsrc   their resources (resource-only DLLs)
#   share/pellmor/stubs/win64/pellmor-stub*.exe    their x86_64 twins
#   share/pellmor/stubs/win64/pellmor-stub*.rsrc   and theirs
#   share/man/man1/pellmor-pack.1.gz               the manual page
#   share/bash-completion/completions/pellmor-pack bash completion
#   share/doc/pellmor-pack/                        README, the manuals, copyright, changelog
# pellmor-pack looks for its stubs in ../share/pellmor/stubs beside its own
# folder (packer/build/stub_locate.cpp), so the tree may be installed under any prefix.
# The stubs come from the Windows builds (the win32 and win64 presets), which
# must be built before installing: cmake --install fails, naming them, otherwise.
include(GNUInstallDirs)

set(PELLMOR_STUB_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "Folder holding the win32 and win64 builds whose stubs are installed")
# Each stub with its companion: the stub has no resources of its own, and
# pellmor-pack refuses it without them.
set(PELLMOR_STUB_NAMES pellmor-stub.exe pellmor-stub-admin.exe pellmor-stub-utf8.exe pellmor-stub-admin-utf8.exe
                       pellmor-stub.rsrc pellmor-stub-admin.rsrc pellmor-stub-utf8.rsrc pellmor-stub-admin-utf8.rsrc)

install(TARGETS pellmor-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(arch win32 win64)
  set(stubs)
  foreach(name ${PELLMOR_STUB_NAMES})
    list(APPEND stubs ${PELLMOR_STUB_BUILD_DIR}/${arch}/${name})
  endforeach()
  install(CODE "
    foreach(stub ${stubs})
      if(NOT EXISTS \"\${stub}\")
        message(FATAL_ERROR \"\${stub} is missing: build the ${arch} preset first (cmake --preset ${arch} && cmake --build build/${arch})\")
      endif()
    endforeach()")
  install(FILES ${stubs} DESTINATION ${CMAKE_INSTALL_DATADIR}/pellmor/stubs/${arch})
endforeach()

# The manual page and the Debian changelog, compressed as Debian wants them:
# gzip -9 without a name or time stamp (-n), so the .deb is reproducible too.
set(PELLMOR_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/pellmor-pack)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog pellmor_changelog_head LIMIT_COUNT 1)
if(NOT pellmor_changelog_head MATCHES "^pellmor-pack \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${pellmor_changelog_head}\": "
                      "give version ${PROJECT_VERSION} an entry at its top")
endif()
find_program(PELLMOR_GZIP gzip REQUIRED)
set(PELLMOR_MAN_GZ ${CMAKE_BINARY_DIR}/packaging/pellmor-pack.1.gz)
set(PELLMOR_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${PELLMOR_MAN_GZ}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND ${PELLMOR_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/pellmor-pack.1 > ${PELLMOR_MAN_GZ}
                   DEPENDS ${CMAKE_SOURCE_DIR}/docs/pellmor-pack.1 VERBATIM)
add_custom_command(OUTPUT ${PELLMOR_CHANGELOG_GZ}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND ${PELLMOR_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${PELLMOR_CHANGELOG_GZ}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(pellmor-pack-docs ALL DEPENDS ${PELLMOR_MAN_GZ} ${PELLMOR_CHANGELOG_GZ})

install(FILES ${PELLMOR_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/pellmor-pack.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pellmor-pack)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/pellmor-pack.md
              ${CMAKE_SOURCE_DIR}/docs/package-format.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${PELLMOR_CHANGELOG_GZ}
        DESTINATION ${PELLMOR_PACKAGE_DOCDIR})

# cpack -G DEB in the host build: pellmor-pack_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME pellmor-pack)
set(CPACK_PACKAGE_VENDOR "Pellmor")
set(CPACK_PACKAGE_CONTACT "Pellmor developers <pellmor@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds Pellmor self-extracting setup packages for Windows")
# Debian's extended description: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "pellmor-pack makes Pellmor setup packages (one Windows executable:
the installer stub, a header with texts and a ZIP archive) and lists, tests
and extracts them with the installer's own reading code. The installer stubs
(i686 and x86_64) are included.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libdeflate, libstdc++ and libc from the program itself
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/pellmor")
include(CPack)
