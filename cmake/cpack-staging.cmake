# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) after it has installed the files
# into its staging folder and before it packs them, for every generator.
#
# A package must not depend on when or where it was built: every file and
# folder gets the time of the last commit, SOURCE_DATE_EPOCH (scripts/release
# sets it), as the time it carries in the .deb, the ZIP and the NSIS
# installer. Without SOURCE_DATE_EPOCH the times stay as they are.
#
# A Windows build signs its programs here, before they are packed, when
# scripts/release was given a key (packaging/windows/authenticode-sign reads
# it from the environment and does nothing without one).
if(NOT CPACK_TEMPORARY_DIRECTORY)
  message(FATAL_ERROR "cpack-staging.cmake runs from cpack only")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")

if(CPACK_NIMBREL_SIGN_SCRIPT AND DEFINED ENV{NIMBREL_SIGN_CERT})
  set(programs)
  foreach(path IN LISTS staged)
    if(path MATCHES "\\.exe$" AND NOT IS_DIRECTORY "${path}")
      list(APPEND programs "${path}")
    endif()
  endforeach()
  if(programs)
    execute_process(COMMAND "${CPACK_NIMBREL_SIGN_SCRIPT}" ${programs} RESULT_VARIABLE signed)
    if(NOT signed EQUAL 0)
      message(FATAL_ERROR "Could not sign ${programs}")
    endif()
  endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  list(APPEND staged "${CPACK_TEMPORARY_DIRECTORY}")
  execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${staged}
                  RESULT_VARIABLE touched)
  if(NOT touched EQUAL 0)
    message(FATAL_ERROR "Could not set the times of the files in ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
endif()
