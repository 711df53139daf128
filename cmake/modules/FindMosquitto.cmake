# Finds libmosquitto, the MQTT client library, which ships no CMake package
# of its own.
#
#   list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/modules)  (the top CMakeLists.txt does)
#   find_package(Mosquitto 2.0 REQUIRED)
#   target_link_libraries(my_target PRIVATE Mosquitto::Mosquitto)
#
# On Linux it finds Debian's libmosquitto-dev (/usr/include/mosquitto.h,
# libmosquitto.so). In the Windows build it finds the static
# libmosquitto_static.a that scripts/build-windows-libs builds, whose folder
# scripts/build-windows passes in CMAKE_PREFIX_PATH (Mosquitto_ROOT names it
# too, if need be); there the target also defines LIBMOSQUITTO_STATIC (or
# mosquitto.h would declare every function as imported from a DLL) and
# brings what the static library needs: OpenSSL's libssl and libcrypto
# (found with OPENSSL_USE_STATIC_LIBS, from the same CMAKE_PREFIX_PATH),
# winpthreads and Winsock.
#
# Sets Mosquitto_FOUND, Mosquitto_VERSION (from mosquitto.h),
# Mosquitto_INCLUDE_DIR and Mosquitto_LIBRARY (cache variables), and
# defines the imported target Mosquitto::Mosquitto.
find_path(Mosquitto_INCLUDE_DIR NAMES mosquitto.h)
if(WIN32)
  find_library(Mosquitto_LIBRARY NAMES mosquitto_static mosquitto)
else()
  find_library(Mosquitto_LIBRARY NAMES mosquitto)
endif()
mark_as_advanced(Mosquitto_INCLUDE_DIR Mosquitto_LIBRARY)

if(Mosquitto_INCLUDE_DIR AND EXISTS "${Mosquitto_INCLUDE_DIR}/mosquitto.h")
  file(STRINGS "${Mosquitto_INCLUDE_DIR}/mosquitto.h" mosquitto_version_lines
       REGEX "^#define LIBMOSQUITTO_(MAJOR|MINOR|REVISION) [0-9]+")
  foreach(part MAJOR MINOR REVISION)
    string(REGEX REPLACE ".*#define LIBMOSQUITTO_${part} ([0-9]+).*" "\\1" mosquitto_${part}
           "${mosquitto_version_lines}")
  endforeach()
  set(Mosquitto_VERSION "${mosquitto_MAJOR}.${mosquitto_MINOR}.${mosquitto_REVISION}")
endif()

set(mosquitto_static FALSE)
if(Mosquitto_LIBRARY MATCHES "mosquitto_static\\.a$")
  set(mosquitto_static TRUE)
endif()
set(mosquitto_dependencies_found TRUE)
if(mosquitto_static)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL QUIET)
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  find_package(Threads QUIET)
  if(NOT OpenSSL_FOUND OR NOT Threads_FOUND)
    set(mosquitto_dependencies_found FALSE)
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Mosquitto
  REQUIRED_VARS Mosquitto_LIBRARY Mosquitto_INCLUDE_DIR mosquitto_dependencies_found
  VERSION_VAR Mosquitto_VERSION)

if(Mosquitto_FOUND AND NOT TARGET Mosquitto::Mosquitto)
  if(mosquitto_static)
    add_library(Mosquitto::Mosquitto STATIC IMPORTED)
    set_target_properties(Mosquitto::Mosquitto PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
      INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads;$<$<PLATFORM_ID:Windows>:ws2_32>")
  else()
    add_library(Mosquitto::Mosquitto UNKNOWN IMPORTED)
  endif()
  set_target_properties(Mosquitto::Mosquitto PROPERTIES
    IMPORTED_LOCATION "${Mosquitto_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Mosquitto_INCLUDE_DIR}")
endif()
