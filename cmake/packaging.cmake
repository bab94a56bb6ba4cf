# Install rules and the Debian packages (scripts/package-linux runs CPack).
# Two components, one package each: "demo" (zeravel-demo, zeravel-cli, desktop entry, icons,
# metainfo, man pages) for operators, "sim" (km7316b-sim) for demonstrations and tests.
set(ZERAVEL_APP_ID org.zeravel.demo)
# Installing builds what is installed, not every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(ZERAVEL_PKG_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
set(ZERAVEL_PKG_OUT ${PROJECT_BINARY_DIR}/packaging)

# The changelog and the metainfo carry the version as text: a bump that forgets them fails here.
file(STRINGS ${ZERAVEL_PKG_DIR}/changelog ZERAVEL_CHANGELOG_TOP LIMIT_COUNT 1)
file(READ ${ZERAVEL_PKG_DIR}/${ZERAVEL_APP_ID}.metainfo.xml ZERAVEL_METAINFO)
if(NOT ZERAVEL_CHANGELOG_TOP MATCHES "\\(${PROJECT_VERSION}\\)"
   OR NOT ZERAVEL_METAINFO MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "packaging/linux/changelog and ${ZERAVEL_APP_ID}.metainfo.xml need an "
                      "entry for version ${PROJECT_VERSION} at their top")
endif()

install(TARGETS zeravel-demo zeravel-cli RUNTIME DESTINATION bin COMPONENT demo)
install(FILES ${ZERAVEL_PKG_DIR}/${ZERAVEL_APP_ID}.desktop DESTINATION share/applications
        COMPONENT demo)
install(FILES ${ZERAVEL_PKG_DIR}/${ZERAVEL_APP_ID}.metainfo.xml DESTINATION share/metainfo
        COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/gui/zeravel-demo.svg
        DESTINATION share/icons/hicolor/scalable/apps COMPONENT demo)
if(TARGET km7316b-sim)
  install(TARGETS km7316b-sim RUNTIME DESTINATION bin COMPONENT sim)
endif()

# Generated files: the icon in the sizes menus ask for, from the SVG; man pages, gzipped as
# Debian wants them; the changelog. Built with the programs when the tools are there
# (scripts/install-deps puts them on; scripts/package-linux insists on them).
find_program(ZERAVEL_RSVG_CONVERT rsvg-convert)
find_program(ZERAVEL_HELP2MAN help2man)
find_program(ZERAVEL_GZIP gzip)
set(ZERAVEL_PKG_FILES)
if(ZERAVEL_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${ZERAVEL_PKG_OUT}/icons/${size}/zeravel-demo.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZERAVEL_PKG_OUT}/icons/${size}
      COMMAND ${ZERAVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${PROJECT_SOURCE_DIR}/gui/zeravel-demo.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/gui/zeravel-demo.svg VERBATIM)
    list(APPEND ZERAVEL_PKG_FILES ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT demo)
  endforeach()
endif()

configure_file(${ZERAVEL_PKG_DIR}/zeravel-demo.1.in ${ZERAVEL_PKG_OUT}/man/zeravel-demo.1 @ONLY)
if(ZERAVEL_HELP2MAN AND ZERAVEL_GZIP)
  # zeravel-cli's page is its --help; the text after it comes from zeravel-cli.h2m.
  set(cli_man ${ZERAVEL_PKG_OUT}/man/zeravel-cli.1)
  add_custom_command(OUTPUT ${cli_man}
    COMMAND ${ZERAVEL_HELP2MAN} --no-info --no-discard-stderr
            --name "drive KM7316B radio demonstration boards from a shell"
            --include ${ZERAVEL_PKG_DIR}/zeravel-cli.h2m --output ${cli_man}
            $<TARGET_FILE:zeravel-cli>
    DEPENDS zeravel-cli ${ZERAVEL_PKG_DIR}/zeravel-cli.h2m VERBATIM)
  set(man_pages zeravel-demo.1 zeravel-cli.1)
  set(man_deps ${cli_man})
  if(TARGET km7316b-sim)
    set(sim_man ${ZERAVEL_PKG_OUT}/man/km7316b-sim.1)
    add_custom_command(OUTPUT ${sim_man}
      COMMAND ${ZERAVEL_HELP2MAN} --no-info --version-string ${PROJECT_VERSION}
              --name "simulated KM7316B radio demonstration board on a pseudo-terminal"
              --output ${sim_man} $<TARGET_FILE:km7316b-sim>
      DEPENDS km7316b-sim VERBATIM)
    list(APPEND man_pages km7316b-sim.1)
    list(APPEND man_deps ${sim_man})
  endif()
  foreach(page ${man_pages})
    set(gz ${ZERAVEL_PKG_OUT}/man/${page}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${ZERAVEL_GZIP} -9nkf ${page}
      WORKING_DIRECTORY ${ZERAVEL_PKG_OUT}/man
      DEPENDS ${ZERAVEL_PKG_OUT}/man/${page} ${man_deps} VERBATIM)
    list(APPEND ZERAVEL_PKG_FILES ${gz})
    set(component demo)
    if(page STREQUAL "km7316b-sim.1")
      set(component sim)
    endif()
    install(FILES ${gz} DESTINATION share/man/man1 COMPONENT ${component})
  endforeach()
endif()

if(ZERAVEL_GZIP)
  set(changelog_gz ${ZERAVEL_PKG_OUT}/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${ZERAVEL_GZIP} -9nc ${ZERAVEL_PKG_DIR}/changelog > ${changelog_gz}
    DEPENDS ${ZERAVEL_PKG_DIR}/changelog)
  list(APPEND ZERAVEL_PKG_FILES ${changelog_gz})
  install(FILES ${changelog_gz} ${ZERAVEL_PKG_DIR}/copyright
          DESTINATION share/doc/zeravel-demo COMPONENT demo)
  install(FILES ${changelog_gz} ${ZERAVEL_PKG_DIR}/copyright
          DESTINATION share/doc/km7316b-sim COMPONENT sim)
endif()
add_custom_target(zeravel_package_files ALL DEPENDS ${ZERAVEL_PKG_FILES})

# CPack rather than debhelper: the install rules above are the one list of what goes where, and
# the package comes from the same CMake build with no debian/ tree to keep in step with it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeravel-demo)
set(CPACK_PACKAGE_VENDOR "ZERAVEL-22 developers")
set(CPACK_PACKAGE_CONTACT "ZERAVEL-22 developers <zeravel-22@example.org>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/deb)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL demo sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zeravel-demo)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME zeravel-demo)
set(CPACK_DEBIAN_DEMO_DESCRIPTION
"drive the KM7316B radio demonstration board over a serial port
The ZERAVEL-22 Demonstrator loads a Function Image and data into the KM7316B
UHF radio demonstration board, starts and stops its transmit and receive
demonstrations, logs what the board receives and flashes new firmware: in a
window (zeravel-demo) or from a shell, on several boards at once (zeravel-cli).

To open the board's serial port a user must be in the group that owns it,
usually dialout. The package changes no group; give a user the port with
  sudo adduser USER dialout
then that user logs out and in again.")
set(CPACK_DEBIAN_DEMO_PACKAGE_CONTROL_EXTRA ${ZERAVEL_PKG_DIR}/postinst)
set(CPACK_DEBIAN_DEMO_PACKAGE_SUGGESTS km7316b-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME km7316b-sim)
set(CPACK_DEBIAN_SIM_DESCRIPTION
"simulated KM7316B radio demonstration board on a pseudo-terminal
km7316b-sim answers as the KM7316B board does, on a pseudo-terminal whose path
it prints, so zeravel-demo and zeravel-cli can be shown and tested without
the board. It writes sample files, paces its bytes like the board's wire and
injects faults on request.")
include(CPack)
