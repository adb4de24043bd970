# Installation and the Debian packages for the tool's panel PC (Debian 12), made by cpack from a
# Release build with the default data root (scripts/package):
#   tarvex3          the program, tarvex3-pwhash, desktop entry and icons, the autostart entry,
#                    the udev rule and default.cfg templates; its postinst makes the data folder
#   tarvex3-boardsim the simulated controller board, for training and dry runs
# Nothing is installed under the data root: the postinst makes it, so that removing the package
# never takes the tool's configuration, logs or recipes with it.

set(_pkg ${CMAKE_CURRENT_LIST_DIR})
set(_images ${CMAKE_CURRENT_SOURCE_DIR}/resources/images)
set(_gen ${CMAKE_CURRENT_BINARY_DIR}/packaging)

install(TARGETS tarvex3 tarvex3-pwhash RUNTIME DESTINATION bin COMPONENT tool)
install(TARGETS tarvex-boardsim RUNTIME DESTINATION bin COMPONENT boardsim)

install(FILES ${_pkg}/tarvex3.desktop DESTINATION share/applications COMPONENT tool)
# The program's own icon, at the sizes it comes in.
install(FILES "${_images}/Tarvex Icon Image.png" DESTINATION share/icons/hicolor/256x256/apps RENAME tarvex3.png
        COMPONENT tool)
install(FILES "${_images}/TarvexCleanAppIcon.png" DESTINATION share/icons/hicolor/128x128/apps RENAME tarvex3.png
        COMPONENT tool)
install(FILES "${_images}/Tarvex Icon Image Tiny.png" DESTINATION share/icons/hicolor/32x32/apps RENAME tarvex3.png
        COMPONENT tool)
# Templates the postinst copies once; the autostart entry stays here until the site enables it.
install(FILES ${_pkg}/default.cfg ${_pkg}/60-tarvex-board.rules ${_pkg}/tarvex3-autostart.desktop
        DESTINATION share/tarvex3 COMPONENT tool)

# Maintainer scripts, manual pages and changelogs name the data root and the version.
foreach(_script postinst postrm)
  configure_file(${_pkg}/${_script}.in ${_gen}/tool/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# Debian wants these compressed with gzip -9n (no name, no time stamp: the same bytes every build).
find_program(TARVEX_GZIP gzip)
function(tarvex_gzip source target)
  if(TARVEX_GZIP)
    execute_process(COMMAND ${TARVEX_GZIP} -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE _failed)
    if(_failed)
      message(FATAL_ERROR "gzip ${source} failed")
    endif()
  endif()
endfunction()

foreach(_page tarvex3 tarvex3-pwhash tarvex-boardsim)
  configure_file(${_pkg}/man/${_page}.1 ${_gen}/man/${_page}.1 @ONLY)
  tarvex_gzip(${_gen}/man/${_page}.1 ${_gen}/man/${_page}.1.gz)
endforeach()
install(FILES ${_gen}/man/tarvex3.1.gz ${_gen}/man/tarvex3-pwhash.1.gz DESTINATION share/man/man1 COMPONENT tool)
install(FILES ${_gen}/man/tarvex-boardsim.1.gz DESTINATION share/man/man1 COMPONENT boardsim)

foreach(_component tool boardsim)
  if(_component STREQUAL "tool")
    set(PACKAGE tarvex3)
  else()
    set(PACKAGE tarvex3-boardsim)
  endif()
  configure_file(${_pkg}/changelog.in ${_gen}/${_component}/changelog @ONLY)
  tarvex_gzip(${_gen}/${_component}/changelog ${_gen}/${_component}/changelog.gz)
  install(FILES ${_gen}/${_component}/changelog.gz ${_pkg}/copyright DESTINATION share/doc/${PACKAGE}
          COMPONENT ${_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvex3)
set(CPACK_PACKAGE_VERSION ${TARVEX_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR TarvexPlasma)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool boardsim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TarvexPlasma <support@tarvex-plasma.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvex-plasma.com")
# Library dependencies from dpkg-shlibdeps; the rest is what a run needs besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tarvex3)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "qt6-qpa-plugins, adduser")
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "udev, fonts-dejavu-core")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS tarvex3-boardsim)
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA "${_gen}/tool/postinst;${_gen}/tool/postrm")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "operator program of the TARVEX3 atmospheric-plasma tool\n\
tarvex3 runs on the tool's panel PC and talks to the controller board over a\n\
serial line: it starts the tool, polls its status and safety inputs, drives\n\
gases, RF power and the stage by hand, and edits and runs recipes.\n\
.\n\
The package makes the data folder @TARVEX_DATA_ROOT@ (config, logs, Recipes;\n\
group tarvex) and a udev rule for the board's serial adapter\n\
(/dev/tarvex-board) to be filled in on site. Also tarvex3-pwhash.")
string(REPLACE "@TARVEX_DATA_ROOT@" "${TARVEX_DATA_ROOT}" CPACK_COMPONENT_TOOL_DESCRIPTION "${CPACK_COMPONENT_TOOL_DESCRIPTION}")

set(CPACK_DEBIAN_BOARDSIM_PACKAGE_NAME tarvex3-boardsim)
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_BOARDSIM_DESCRIPTION
    "simulated controller board of the TARVEX3 plasma tool\n\
tarvex-boardsim answers tarvex3's commands on a pseudo-terminal as the tool's\n\
controller board would, with a simulated stage, gas lines and RF generator,\n\
for training and dry runs without the tool. Events such as open doors, an\n\
emergency stop or aborts are given on its standard input.")

include(CPack)
