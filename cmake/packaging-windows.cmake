# Windows packages of the programs `cmake --install` puts in place:
#   cpack -G NSIS   nimbrel-config-VERSION-win64.exe, an installer with a
#                   Start menu entry, the licence and an uninstaller
#   cpack -G ZIP    nimbrel-config-VERSION-win64.zip, to run from any folder
set(CPACK_PACKAGE_NAME nimbrel-config)
set(CPACK_PACKAGE_VENDOR "Nimbrel Configuration Tool developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find Nimbrel weather stations on the local network and set them up")
set(CPACK_PACKAGE_FILE_NAME "nimbrel-config-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Nimbrel Configuration Tool")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Nimbrel Configuration Tool")
set(CPACK_PACKAGE_EXECUTABLES nimbrel-config "Nimbrel Configuration Tool")
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The files' times in the packages are the last commit's, and the programs
# are signed before they are packed when scripts/release has a key.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack-staging.cmake)
set(CPACK_NIMBREL_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/windows/authenticode-sign)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-windows-project.cmake)

set(CPACK_NSIS_DISPLAY_NAME "Nimbrel Configuration Tool")
set(CPACK_NSIS_PACKAGE_NAME "Nimbrel Configuration Tool")  # also the Start menu folder
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(windows_icon ${PROJECT_SOURCE_DIR}/src/app/platform/windows/nimbrel-config.ico)
set(CPACK_NSIS_MUI_ICON ${windows_icon})
set(CPACK_NSIS_MUI_UNIICON ${windows_icon})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\nimbrel-config.exe")
set(CPACK_NSIS_MUI_FINISHPAGE_RUN nimbrel-config.exe)
# The uninstaller removes the install folder's key but not the vendor's key
# above it, which would stay behind empty; and the firewall rules.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "DeleteRegKey SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'
  !insertmacro NimbrelFirewallRemove")

# makensis makes a 32-bit installer unless told its target; a 64-bit Wine
# (and a Windows without the 32-bit layer) runs only the 64-bit one. CMake's
# own template, with the target set on the line after its first (which starts
# with a byte-order mark), is found first on the module path. The copy also
# holds the firewall component (packaging/windows/firewall.nsh): its section
# after the core installation, the components page that lists it, and the
# command-line option read in .onInit.
set(nsis_template_dir ${CMAKE_BINARY_DIR}/nsis-template)
set(nsis_template_source ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${nsis_template_source} nsis_template)
string(FIND "${nsis_template}" "\n" nsis_first_length)
string(SUBSTRING "${nsis_template}" 0 ${nsis_first_length} nsis_head)
string(SUBSTRING "${nsis_template}" ${nsis_first_length} -1 nsis_tail)
set(nsis_firewall ${PROJECT_SOURCE_DIR}/packaging/windows/firewall.nsh)
function(nsis_template_replace anchor replacement)
  string(FIND "${nsis_tail}" "${anchor}" anchor_at)
  if(anchor_at EQUAL -1)
    message(FATAL_ERROR "${nsis_template_source} has no '${anchor}' for the firewall component")
  endif()
  string(REPLACE "${anchor}" "${replacement}" nsis_tail "${nsis_tail}")
  set(nsis_tail "${nsis_tail}" PARENT_SCOPE)
endfunction()
nsis_template_replace("Section \"-Add to path\""
                      "!include \"${nsis_firewall}\"\n\nSection \"-Add to path\"")
nsis_template_replace("@CPACK_NSIS_PAGE_COMPONENTS@" "!insertmacro MUI_PAGE_COMPONENTS")
nsis_template_replace("\ninst:\n" "\ninst:\n  Call NimbrelFirewallOption\n")
# Files keep no time in the installer (they get the time they are installed):
# cpack writes the components page's NSIS.InstallOptions.ini as it packs, so
# its time would be the clock's, and no two installers would be the same.
file(WRITE ${nsis_template_dir}/NSIS.template.in "${nsis_head}\nTarget amd64-unicode\nSetDateSave off${nsis_tail}")
list(PREPEND CMAKE_MODULE_PATH ${nsis_template_dir})

# The licences of the libraries built for Windows that the programs link.
include(${PROJECT_SOURCE_DIR}/cmake/windows-libraries.cmake)

include(CPack)

# The Windows Installer package for managed PCs,
# nimbrel-config-VERSION-x64.msi (`cmake --build DIR --target package_msi`),
# made with wixl from the same installed files by cmake/build-msi.cmake; its
# source is packaging/windows/nimbrel-config.wxs.
if(TARGET nimbrel-config)
  set(msi_file ${CMAKE_BINARY_DIR}/nimbrel-config-${PROJECT_VERSION}-x64.msi)
  add_custom_target(package_msi
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION} -DOUTPUT=${msi_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/build-msi.cmake
    VERBATIM)
  add_dependencies(package_msi nimbrel-config nimbrel nimbrel-sim)
endif()
