# Installing the packer where a distribution expects it, and a .deb of it:
#   bin/pellmor-pack
#   share/pellmor/stubs/win32/pellmor-stub*.exe    the i686 stubs (the product)
#   share/pellmor/stubs/win64/pellmor-stub*.exe    their x86_64 twins
#   share/doc/pellmor/                             README and the manuals
# pellmor-pack looks for its stubs in ../share/pellmor/stubs beside its own
# folder (packer/build/stub_locate.cpp), so the tree may be installed under any prefix.
# The stubs come from the Windows builds (the win32 and win64 presets), which
# must be built before installing: cmake --install fails, naming them, otherwise.
include(GNUInstallDirs)

set(PELLMOR_STUB_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "Folder holding the win32 and win64 builds whose stubs are installed")
set(PELLMOR_STUB_NAMES pellmor-stub.exe pellmor-stub-admin.exe pellmor-stub-utf8.exe pellmor-stub-admin-utf8.exe)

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
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/pellmor-pack.md
              ${CMAKE_SOURCE_DIR}/docs/package-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB in the host build: pellmor-pack_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME pellmor-pack)
set(CPACK_PACKAGE_VENDOR "Pellmor")
set(CPACK_PACKAGE_CONTACT "Pellmor developers <pellmor@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds Pellmor self-extracting setup packages for Windows")
set(CPACK_PACKAGE_DESCRIPTION "pellmor-pack makes Pellmor setup packages (one Windows executable: \
the installer stub, a header with texts and a ZIP archive) and lists, tests and extracts them \
with the installer's own reading code. The installer stubs (i686 and x86_64) are included.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libdeflate, libstdc++ and libc from the program itself
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/pellmor")
include(CPack)
