# What `cmake --install` puts where on Windows, and its packages: a ZIP to
# unpack anywhere and an installer (cpack -G "ZIP;NSIS"). The programs as
# pcx16-<program>.exe in bin\, the window module with SDL2.dll beside it in
# lib\pcx16\, the pictures in share\pcx16\; no manual pages or desktop entries.
foreach(program viewer converter clock cgaview)
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME pcx16-${program}${CMAKE_EXECUTABLE_SUFFIX})
endforeach()
install(TARGETS pcx16_window LIBRARY DESTINATION ${PCX16_MODULE_INSTALL_DIR})
install(FILES $<TARGET_FILE:SDL2::SDL2> DESTINATION ${PCX16_MODULE_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . OPTIONAL)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME pcx16)
set(CPACK_PACKAGE_VENDOR "pcx16")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Classic 16-colour PC picture programs on a model of the VGA PC")
set(CPACK_PACKAGE_INSTALL_DIRECTORY pcx16)
set(CPACK_STRIP_FILES ON)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
endif()
# A 64-bit installer: the default 32-bit one would not run where only the
# 64-bit Windows layer is (wine64).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
include(CPack)
