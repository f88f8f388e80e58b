# Runs at install time, when the prefix is known (cmake --install --prefix, or
# the package's /usr): the desktop entries start the programs in the folder the
# pictures were installed in, since the programs look for pictures in the
# current folder, and name the programs by their installed path; the manual
# pages name the pictures' folder and the version, and are kept compressed.
set(share_dir "${CMAKE_INSTALL_PREFIX}/${PCX16_SHARE_INSTALL_DIR}")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Writes text to file under root/folder, as file(INSTALL) would: through a
# temporary file renamed into place; with GZIP, to file.gz compressed as
# Debian keeps manual pages (no name, no time).
function(pcx16_write_page text folder file)
  cmake_parse_arguments(PARSE_ARGV 3 arg "GZIP" "" "")
  set(target "${root}/${folder}/${file}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  file(WRITE "${target}.tmp" "${text}")
  if(arg_GZIP)
    execute_process(COMMAND gzip -9n -c "${target}.tmp" OUTPUT_FILE "${target}.gz.tmp"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${target}.tmp")
    set(target "${target}.gz")
  endif()
  file(RENAME "${target}.tmp" "${target}")
  message(STATUS "Installing: ${target}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The same from a template whose @VARIABLES@ are filled in.
function(pcx16_install_page template folder file)
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  pcx16_write_page("${text}" "${folder}" "${file}" ${ARGN})
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

set(SHARE_DIR "${share_dir}")
set(BIN_DIR "${CMAKE_INSTALL_PREFIX}/${PCX16_BIN_INSTALL_DIR}")
set(PCX16_SHARE_DIR "${share_dir}")
# With the pcx16 command, the viewer's entry opens PCX files (pcx16 show), and
# file managers get the command's thumbnails of them.
set(VIEWER_EXEC "${BIN_DIR}/pcx16-viewer")
set(VIEWER_MIME_TYPES "")
if(PCX16_COMMAND_PAGE)
  set(VIEWER_EXEC "${BIN_DIR}/pcx16 show %f")
  set(VIEWER_MIME_TYPES "MimeType=image/vnd.zsoft-pcx;image/x-pcx;")
  pcx16_install_page("${PCX16_PACKAGING_DIR}/pcx16.thumbnailer.in" "${PCX16_THUMBNAILERS_DIR}"
                     "pcx16.thumbnailer")
endif()
foreach(program clock viewer)
  pcx16_install_page("${PCX16_PACKAGING_DIR}/pcx16-${program}.desktop.in"
                     "${PCX16_APPLICATIONS_DIR}" "pcx16-${program}.desktop")
endforeach()

file(READ "${PCX16_PACKAGING_DIR}/man/common.roff" PCX16_MAN_COMMON)
string(CONFIGURE "${PCX16_MAN_COMMON}" PCX16_MAN_COMMON @ONLY)
foreach(program viewer converter clock cgaview)
  pcx16_install_page("${PCX16_PACKAGING_DIR}/man/pcx16-${program}.1.in" "${PCX16_MAN_DIR}"
                     "pcx16-${program}.1" GZIP)
endforeach()
# The command's page, with the version in its title line.
if(PCX16_COMMAND_PAGE)
  file(READ "${PCX16_COMMAND_PAGE}" page)
  string(REGEX REPLACE "^(\\.TH [^\n]*) \"pcx16\" " "\\1 \"pcx16 ${PROJECT_VERSION}\" " page
                       "${page}")
  pcx16_write_page("${page}" "${PCX16_MAN_DIR}" "pcx16.1" GZIP)
endif()
