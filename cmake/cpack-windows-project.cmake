# Included by cpack once for each generator (CPACK_PROJECT_CONFIG_FILE) of a
# Windows build. When scripts/release has a key, the NSIS installer's
# uninstaller is signed as makensis writes it, before it is packed into the
# installer (which scripts/release signs afterwards).
if(CPACK_GENERATOR STREQUAL "NSIS" AND DEFINED ENV{NIMBREL_SIGN_CERT})
  set(CPACK_NSIS_DEFINES "!uninstfinalize '\"${CPACK_NIMBREL_SIGN_SCRIPT}\" \"%1\"'")
endif()
