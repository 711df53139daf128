# `cpack -G DEB` in a build folder (or `cmake --build DIR --target package`)
# makes a Debian package of everything `cmake --install` puts in place: the
# programs, their manual pages, the bash completion of nimbrel, the desktop
# entry, the AppStream metadata, the icons, the copyright file and the
# changelog. dpkg-shlibdeps works out the dependencies from the binaries.
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_NAME nimbrel-config)
set(CPACK_PACKAGE_VENDOR "Nimbrel Configuration Tool developers")
set(CPACK_PACKAGE_CONTACT "Nimbrel Configuration Tool developers <nimbrel-config@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find Nimbrel weather stations on the local network and set them up")
# Follows the summary line. One string: a list would lose any semicolon.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The program nimbrel-config finds Nimbrel network weather stations on the\n"
  "local IPv4 segment by UDP broadcast and lists them. For a chosen station it\n"
  "assigns new IPv4 settings or sends a command. The command-line tool nimbrel\n"
  "does the same from scripts. The simulator nimbrel-sim plays stations for\n"
  "testing.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as Qt plugins, not linked, so dpkg-shlibdeps cannot see them: the
# SVG image and icon engines for the program icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Ping in a terminal and the station's web page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iputils-ping, xdg-utils")
# The files' times in the package are the last commit's (scripts/release).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack-staging.cmake)

if(UNIX AND NOT APPLE)
  include(GNUInstallDirs)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  set(generated_dir ${CMAKE_BINARY_DIR}/packaging)
  install(FILES ${packaging_dir}/copyright DESTINATION ${doc_dir})
  install(FILES ${packaging_dir}/nimbrel.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME nimbrel)
  if(TARGET nimbrel-config)
    install(FILES ${packaging_dir}/io.github.nimbrel_config.nimbrel_config.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()

  # The port the stations answer to, named for the firewalls where they
  # look: `ufw allow nimbrel-config`, `firewall-cmd --add-service=nimbrel-config`.
  # The ufw profile lives in /etc, so it is a conffile.
  install(FILES ${packaging_dir}/nimbrel-config.ufw DESTINATION /etc/ufw/applications.d RENAME nimbrel-config)
  install(FILES ${packaging_dir}/nimbrel-config.firewalld.xml
          DESTINATION lib/firewalld/services RENAME nimbrel-config.xml)
  # The agent's unit; the package neither enables nor starts it.
  if(TARGET nimbrel-agent)
    install(FILES ${packaging_dir}/nimbrel-agent.service DESTINATION /lib/systemd/system)
    install(FILES ${packaging_dir}/agent.conf.example DESTINATION ${doc_dir}/examples RENAME agent.conf)
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "/etc/ufw/applications.d/nimbrel-config\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)

  # The project is its own upstream (a native package): changelog.gz, in
  # Debian's changelog format. Its date dates the manual pages too.
  file(STRINGS ${packaging_dir}/changelog changelog_trailers REGEX "^ -- ")
  list(GET changelog_trailers 0 latest_trailer)
  string(REGEX REPLACE "^.*>  [A-Za-z]+, ([0-9]+ [A-Za-z]+ [0-9]+) .*$" "\\1" release_date "${latest_trailer}")
  if(release_date STREQUAL latest_trailer)
    message(FATAL_ERROR "packaging/changelog: no date in '${latest_trailer}'")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging_dir}/changelog)
  add_custom_command(
    OUTPUT ${generated_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/changelog ${generated_dir}/changelog
    COMMAND gzip -9nf ${generated_dir}/changelog
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
  set(package_documents ${generated_dir}/changelog.gz)
  install(FILES ${generated_dir}/changelog.gz DESTINATION ${doc_dir})

  # Each manual page is written from the program's own --help at build
  # time, which a cross build runs under its emulator or not at all.
  set(run_with)
  if(CMAKE_CROSSCOMPILING AND NIMBREL_TARGET_EMULATOR)
    set(run_with --run-with ${NIMBREL_TARGET_EMULATOR})
  endif()
  if(NOT CMAKE_CROSSCOMPILING OR run_with)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(manual_summaries
      "nimbrel-config|find Nimbrel weather stations on the local network and set them up"
      "nimbrel|find and set up Nimbrel weather stations from scripts"
      "nimbrel-sim|simulate Nimbrel weather stations on a UDP network"
      "nimbrel-agent|publish a segment's Nimbrel stations through an MQTT broker and carry out requests")
    foreach(entry IN LISTS manual_summaries)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 program)
      list(GET entry 1 summary)
      if(NOT TARGET ${program})
        continue()
      endif()
      set(page ${generated_dir}/${program}.1)
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_dir}
        COMMAND Python3::Interpreter ${packaging_dir}/help-to-man.py ${run_with} $<TARGET_FILE:${program}> ${program}
                "${summary}" ${PROJECT_VERSION} "${release_date}" ${page}
        COMMAND gzip -9nf ${page}
        DEPENDS ${program} ${packaging_dir}/help-to-man.py
        VERBATIM)
      list(APPEND package_documents ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
  endif()
  add_custom_target(package_documents ALL DEPENDS ${package_documents})

  # A cross build's package is for the target's architecture, and
  # dpkg-shlibdeps reads the target's libraries (installed through
  # multiarch) once cpack tells it that architecture.
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(WRITE ${generated_dir}/cpack-target-architecture.cmake
         "set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})\n")
    set(CPACK_PROJECT_CONFIG_FILE ${generated_dir}/cpack-target-architecture.cmake)
  endif()
endif()

include(CPack)
