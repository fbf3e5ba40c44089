# What a Linux install holds besides the programs (each program's fragment
# installs its own target), and the Debian package made from it by CPack.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

set(TELVANOR_MAINTAINER "Telvanor <telvanor@example.org>")
set(TELVANOR_APP_ID org.telvanor.Telvanor)
set(DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(DIST_OUT ${CMAKE_BINARY_DIR}/dist)
set(DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/telvanor)

# Manual pages, from our markdown-like sources.
set(dist_outputs)
foreach(page telvanor.1 telvanor-send.1)
  add_custom_command(
    OUTPUT ${DIST_OUT}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST_OUT}/man
    COMMAND perl ${DIST_DIR}/man/md2man.pl ${PROJECT_VERSION} ${DIST_DIR}/man/${page}.md ${DIST_OUT}/man/${page}
    COMMAND gzip -9nf -k ${DIST_OUT}/man/${page}
    DEPENDS ${DIST_DIR}/man/md2man.pl ${DIST_DIR}/man/${page}.md
    VERBATIM)
  list(APPEND dist_outputs ${DIST_OUT}/man/${page}.gz)
  install(FILES ${DIST_OUT}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The icon: the drawing, and pixel sizes rendered from it for the menus that want them.
set(TELVANOR_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(RSVG_CONVERT rsvg-convert)
install(FILES ${DIST_DIR}/icons/telvanor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(RSVG_CONVERT)
  foreach(size ${TELVANOR_ICON_SIZES})
    set(png ${DIST_OUT}/icons/${size}x${size}/telvanor.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST_OUT}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${DIST_DIR}/icons/telvanor.svg
      DEPENDS ${DIST_DIR}/icons/telvanor.svg
      VERBATIM)
    list(APPEND dist_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: the icon is installed as SVG only (tools/install-deps.sh brings it)")
endif()

# Gzipped files in a package carry no time stamp (gzip -n), so a rebuild is the same file.
configure_file(${DIST_DIR}/linux/changelog.in ${DIST_OUT}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${DIST_OUT}/doc/changelog.gz
  COMMAND gzip -9nf -k ${DIST_OUT}/doc/changelog
  DEPENDS ${DIST_OUT}/doc/changelog
  VERBATIM)
list(APPEND dist_outputs ${DIST_OUT}/doc/changelog.gz)
configure_file(${DIST_DIR}/linux/${TELVANOR_APP_ID}.metainfo.xml.in ${DIST_OUT}/${TELVANOR_APP_ID}.metainfo.xml @ONLY)

add_custom_target(telvanor_dist ALL DEPENDS ${dist_outputs})

install(FILES ${DIST_DIR}/linux/${TELVANOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DIST_OUT}/${TELVANOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${DIST_DIR}/linux/70-telvanor.rules DESTINATION lib/udev/rules.d)
# A user unit for running without a window; never enabled by the package.
install(FILES ${DIST_DIR}/linux/telvanor.service DESTINATION lib/systemd/user)
install(FILES ${DIST_DIR}/linux/telvanor.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME telvanor)
# /dev/uinput for the seat's user: a package of its own, installed only by
# choice (what it grants reaches far beyond Telvanor; see the README).
install(FILES ${DIST_DIR}/linux/uinput/70-telvanor-uinput.rules DESTINATION lib/udev/rules.d COMPONENT uinput)
install(FILES ${DIST_DIR}/linux/copyright ${DIST_OUT}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/telvanor-uinput COMPONENT uinput)
install(FILES ${DIST_DIR}/bash-completion/telvanor ${DIST_DIR}/bash-completion/telvanor-send
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${DIST_DIR}/linux/copyright ${DIST_OUT}/doc/changelog.gz DESTINATION ${DOC_DIR})
# telvanor-send carries Xlib and libxcb (cli/telvanor-send.cmake): their
# notices go with it.
foreach(notice ${TELVANOR_LINKED_IN_NOTICES})
  get_filename_component(pkg ${notice} DIRECTORY)
  get_filename_component(pkg ${pkg} NAME)
  install(FILES ${notice} DESTINATION ${DOC_DIR}/linked-in RENAME ${pkg}.copyright)
endforeach()

# The Debian packages (dist/package.sh runs CPack on a build made for it):
# telvanor, everything but the uinput rule, and telvanor-uinput.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvanor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TELVANOR_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL telvanor uinput)
# Stripped as dh_strip strips, which plain strip (CPACK_STRIP_FILES) does not quite.
set(CPACK_PRE_BUILD_SCRIPTS ${DIST_DIR}/linux/strip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TELVANOR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_TELVANOR_PACKAGE_NAME telvanor)
set(CPACK_DEBIAN_TELVANOR_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TELVANOR_PACKAGE_CONTROL_EXTRA ${DIST_DIR}/linux/postinst ${DIST_DIR}/linux/postrm)
# Qt finds its display plugins at run time, where shlibdeps cannot see them.
if(TARGET telvanor_qt)
  set(CPACK_DEBIAN_TELVANOR_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
# libftdi1 is loaded only when the module is looked for through it (--device=ftdi).
set(telvanor_recommends)
if(TARGET telvanor_ftdi)
  list(APPEND telvanor_recommends libftdi1-2)
endif()
# The uinput keyboard's check that the user's session is the active one.
if(TARGET telvanor_uinput)
  list(APPEND telvanor_recommends libsystemd0)
endif()
list(JOIN telvanor_recommends ", " CPACK_DEBIAN_TELVANOR_PACKAGE_RECOMMENDS)
if(TARGET telvanor_uinput)
  set(CPACK_DEBIAN_TELVANOR_PACKAGE_SUGGESTS telvanor-uinput)
endif()
# Each description's first line is its summary: no CPACK_PACKAGE_DESCRIPTION_SUMMARY,
# which CPack would put above both.
set(CPACK_DEBIAN_TELVANOR_DESCRIPTION "types keys from an eight-channel USB analog input module
Telvanor polls an eight-channel USB analog input module (product QYR-ZTK) and,
whenever a channel's voltage is above or below that channel's threshold, types
the channel's character into the window that has the focus.
.
telvanor-send plays a key script (named keys, modifier combinations and locks,
delays, repeat blocks) through the same keystroke engine, optionally only
while a chosen target window is in front.
.
A udev rule gives the user logged in at the seat the module. Typing without
an X server (Wayland) needs /dev/uinput, which the package telvanor-uinput
gives.")

set(CPACK_DEBIAN_UINPUT_PACKAGE_NAME telvanor-uinput)
set(CPACK_DEBIAN_UINPUT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_UINPUT_PACKAGE_DEPENDS "telvanor (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_UINPUT_PACKAGE_CONTROL_EXTRA ${DIST_DIR}/linux/uinput/postinst ${DIST_DIR}/linux/uinput/postrm)
set(CPACK_DEBIAN_UINPUT_DESCRIPTION "gives the seat's user /dev/uinput, for Telvanor on Wayland
A udev rule that gives the user logged in at the seat write access to
/dev/uinput, the kernel's virtual input devices, so that Telvanor can type
where X cannot reach (Wayland, the text console).
.
This reaches far beyond Telvanor: while installed, every program that user
runs can make a keyboard of its own whose keys reach every window, the lock
screen and the text consoles, including console switching. Install it only
where Telvanor must type without X; removing it takes the access back.")
include(CPack)
