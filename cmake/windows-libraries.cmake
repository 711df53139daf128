# Which of the C libraries built for Windows by scripts/build-windows-libs
# (SQLite, OpenSSL, libmosquitto) the installed programs link, found from
# the programs' own link libraries, so that nothing has to be said when a
# program starts to link one. For each one linked:
#   - its licence files (licenses/NAME/ in its folder) are installed into
#     licenses/NAME/ beside bin/, and so go into the NSIS installer, the ZIP
#     and the MSI (cmake/build-msi.cmake lists them for wixl);
#   - its name is written into windows-libraries.txt in the build folder,
#     which scripts/release gives to packaging/sbom.py for the bill of
#     materials.
# Included by cmake/packaging-windows.cmake, after every program is defined.

# The imported targets of each library (libmosquitto brings the OpenSSL it
# was built with), and the cache variable that names a
# file in its folder (FindSQLite3, FindOpenSSL, cmake/modules/FindMosquitto).
set(nimbrel_windows_library_targets
    "sqlite3=SQLite::SQLite3" "openssl=OpenSSL::SSL|OpenSSL::Crypto|Mosquitto::Mosquitto" "mosquitto=Mosquitto::Mosquitto")
set(nimbrel_windows_library_file_sqlite3 SQLite3_INCLUDE_DIR)
set(nimbrel_windows_library_file_openssl OPENSSL_INCLUDE_DIR)
set(nimbrel_windows_library_file_mosquitto Mosquitto_INCLUDE_DIR)

# Every name a target links, through the targets of ours it links (imported
# targets are seen only in their own folder, so they are taken by name).
function(nimbrel_link_closure target result)
  set(seen ${${result}})
  set(pending ${target})
  list(LENGTH pending left)
  while(left GREATER 0)
    list(POP_FRONT pending current)
    list(LENGTH pending left)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(links ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS links interface)
      if(item MATCHES "-NOTFOUND$")
        continue()
      endif()
      # Names inside generator expressions ($<LINK_ONLY:x>) too.
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)?" names "${item}")
      list(APPEND pending ${names})
    endforeach()
    list(LENGTH pending left)
  endwhile()
  set(${result} ${seen} PARENT_SCOPE)
endfunction()

set(nimbrel_linked_names)
foreach(program nimbrel-config nimbrel nimbrel-sim)
  if(TARGET ${program})
    nimbrel_link_closure(${program} nimbrel_linked_names)
  endif()
endforeach()

set(nimbrel_windows_libraries)
foreach(entry IN LISTS nimbrel_windows_library_targets)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 library)
  list(GET entry 1 targets)
  string(REPLACE "|" ";" targets "${targets}")
  set(linked FALSE)
  foreach(name IN LISTS targets)
    if(name IN_LIST nimbrel_linked_names)
      set(linked TRUE)
    endif()
  endforeach()
  if(NOT linked)
    continue()
  endif()
  # The library's folder: its include/ is the folder's first level.
  get_filename_component(folder "${${nimbrel_windows_library_file_${library}}}" DIRECTORY)
  set(licences ${folder}/share/licenses/${library})
  if(NOT EXISTS ${licences})
    message(FATAL_ERROR "The programs link ${library}, but ${licences} holds no licence files: "
                        "build it with scripts/build-windows-libs")
  endif()
  install(DIRECTORY ${licences}/ DESTINATION licenses/${library})
  list(APPEND nimbrel_windows_libraries ${library})
endforeach()
list(JOIN nimbrel_windows_libraries "\n" nimbrel_windows_libraries_text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/windows-libraries.txt CONTENT "${nimbrel_windows_libraries_text}\n")
message(STATUS "Windows libraries the programs link: ${nimbrel_windows_libraries}")
