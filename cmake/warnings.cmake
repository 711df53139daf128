# nimbrel_warnings: our compiler warnings (errors with NIMBREL_WERROR), linked
# by each of our targets and by nothing else, so that code of others built
# here (GoogleTest from its sources in the Windows build) is not held to them.
add_library(nimbrel_warnings INTERFACE)
if(MSVC)
  set(nimbrel_warning_options /W4)
  set(nimbrel_error_option /WX)
else()
  set(nimbrel_warning_options -Wall -Wextra -Wpedantic)
  set(nimbrel_error_option -Werror)
endif()
if(NIMBREL_WERROR)
  list(APPEND nimbrel_warning_options ${nimbrel_error_option})
endif()
# GCC's flow analysis sees through the sanitizers' instrumentation badly and
# reports uninitialised values in the standard library that are not.
if(NIMBREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND nimbrel_warning_options -Wno-maybe-uninitialized)
endif()
# GCC 12 reports a memcpy overlap inside std::string that cannot happen
# (GCC bug 105329) at the optimisation level of a Release build (-O3).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND nimbrel_warning_options "$<$<CONFIG:Release>:-Wno-restrict>")
endif()
target_compile_options(nimbrel_warnings INTERFACE ${nimbrel_warning_options})

# Call once every folder is added: a target of ours that was added without
# nimbrel_warnings or nimbrel_hardening (hardening.cmake) stops the
# configuration, rather than build unwarned or unhardened.
function(nimbrel_check_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT "nimbrel_warnings" IN_LIST libraries OR NOT "nimbrel_hardening" IN_LIST libraries)
        message(FATAL_ERROR "${target} (${directory}) must link nimbrel_warnings and nimbrel_hardening: "
                            "target_link_libraries(${target} PRIVATE nimbrel_warnings nimbrel_hardening)")
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" ours)
    if(ours)
      nimbrel_check_warnings(${subdirectory})
    endif()
  endforeach()
endfunction()
