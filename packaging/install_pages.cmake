# Runs at install time, when the prefix is known (cmake --install --prefix, or
# the package's /usr): the desktop entries start the programs in the folder the
# pictures were installed in, since the programs look for pictures in the
# current folder, and name the programs by their installed path; the manual
# pages name the pictures' folder.
set(share_dir "${CMAKE_INSTALL_PREFIX}/${PCX16_SHARE_INSTALL_DIR}")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Writes from template to file under root/folder, as file(INSTALL) would.
function(pcx16_install_page template folder file)
  set(target "${root}/${folder}/${file}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  configure_file("${template}" "${target}.tmp" @ONLY)
  file(RENAME "${target}.tmp" "${target}")
  message(STATUS "Installing: ${target}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

set(SHARE_DIR "${share_dir}")
set(BIN_DIR "${CMAKE_INSTALL_PREFIX}/${PCX16_BIN_INSTALL_DIR}")
set(PCX16_SHARE_DIR "${share_dir}")
foreach(program clock viewer)
  pcx16_install_page("${PCX16_PACKAGING_DIR}/pcx16-${program}.desktop.in"
                     "${PCX16_APPLICATIONS_DIR}" "pcx16-${program}.desktop")
endforeach()

file(READ "${PCX16_PACKAGING_DIR}/man/common.roff" PCX16_MAN_COMMON)
string(CONFIGURE "${PCX16_MAN_COMMON}" PCX16_MAN_COMMON @ONLY)
foreach(program viewer converter clock cgaview)
  pcx16_install_page("${PCX16_PACKAGING_DIR}/man/pcx16-${program}.1.in" "${PCX16_MAN_DIR}"
                     "pcx16-${program}.1")
endforeach()
