# The Debian package made by `cmake --build build --target package`: ombrask_<version>_amd64.deb
# with the program, its manual page, bash completion and licence. The libraries it links are
# found by dpkg-shlibdeps; Ghostscript is run, not linked, so it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrask)
set(CPACK_PACKAGE_VENDOR "the ombrask authors")
set(CPACK_PACKAGE_CONTACT "the ombrask authors <authors@ombrask.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add previews to EPS files, fix bounding boxes, take them apart")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Every file is in the default component; naming it keeps packaging from writing over
# build/install_manifest.txt, the list that uninstalls a cmake --install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ghostscript)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description is the one of debian/control, so both packages say the same.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/control OMBRASK_CONTROL_LINES)
set(OMBRASK_LONG_DESCRIPTION "")
set(OMBRASK_IN_DESCRIPTION FALSE)
foreach(line IN LISTS OMBRASK_CONTROL_LINES)
  if(OMBRASK_IN_DESCRIPTION AND line MATCHES "^ ")
    # CPack indents the lines again and writes an empty one as " .".
    string(REGEX REPLACE "^ \\.?" "" line "${line}")
    string(APPEND OMBRASK_LONG_DESCRIPTION "${line}\n")
  elseif(line MATCHES "^Description: ")
    set(OMBRASK_IN_DESCRIPTION TRUE)
  else()
    set(OMBRASK_IN_DESCRIPTION FALSE)
  endif()
endforeach()
string(STRIP "${OMBRASK_LONG_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
# What Debian policy asks of every package beyond the installed files: a compressed manual
# page, the copyright file and the changelog, both taken from debian/.
set(CPACK_OMBRASK_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_policy.cmake)
include(CPack)
