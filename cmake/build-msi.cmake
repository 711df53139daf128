# Makes the Windows Installer package of a Windows build with wixl, from
# packaging/windows/nimbrel-config.wxs and the files `cmake --install --strip`
# puts in place (the ones the NSIS installer holds):
#   cmake -DBUILD_DIR=DIR -DVERSION=1.0.1 -DOUTPUT=FILE.msi -P build-msi.cmake
# wixl finds the files named in the source only relative to its working
# folder, so they are gathered in a folder of their own beside the output.
foreach(variable BUILD_DIR VERSION OUTPUT)
  if(NOT ${variable})
    message(FATAL_ERROR "build-msi.cmake: ${variable} is not set")
  endif()
endforeach()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
find_program(wixl wixl)
if(NOT wixl)
  message(FATAL_ERROR "wixl is not installed (scripts/install-deps wixl)")
endif()

set(staging ${OUTPUT}.files)
file(REMOVE_RECURSE ${staging})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staging} --strip
                OUTPUT_QUIET RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed")
endif()
file(COPY_FILE ${source_dir}/LICENSE ${staging}/LICENSE.txt)
file(COPY_FILE ${source_dir}/src/app/platform/windows/nimbrel-config.ico ${staging}/nimbrel-config.ico)
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${staging} ${staging}/*)
list(SORT staged)

# The licences of the libraries the programs link (cmake/windows-libraries.cmake),
# installed into licenses/NAME/: the source includes a folder of components
# for them and the references to those, written here (empty when none).
set(licence_files ${staged})
list(FILTER licence_files INCLUDE REGEX "^licenses/[^/]+/[^/]+$")
set(licence_tree "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n")
set(licence_refs "${licence_tree}")
if(licence_files)
  string(APPEND licence_tree "<Directory Id=\"LICENCES\" Name=\"licenses\">\n")
  set(open_library "")
  set(number 0)
  foreach(file IN LISTS licence_files)
    string(REGEX REPLACE "^licenses/([^/]+)/([^/]+)$" "\\1" library "${file}")
    string(REGEX REPLACE "^licenses/([^/]+)/([^/]+)$" "\\2" name "${file}")
    string(MAKE_C_IDENTIFIER "${library}" library_id)
    if(NOT library STREQUAL open_library)
      if(open_library)
        string(APPEND licence_tree "</Directory>\n")
      endif()
      string(APPEND licence_tree "<Directory Id=\"LICENCES_${library_id}\" Name=\"${library}\">\n")
      set(open_library ${library})
    endif()
    math(EXPR number "${number} + 1")
    string(APPEND licence_tree "<Component Id=\"Licence${number}\" Guid=\"*\" Win64=\"yes\">"
                               "<File Id=\"licence${number}\" Name=\"${name}\" Source=\"${file}\" KeyPath=\"yes\"/>"
                               "</Component>\n")
    string(APPEND licence_refs "<ComponentRef Id=\"Licence${number}\"/>\n")
  endforeach()
  string(APPEND licence_tree "</Directory>\n</Directory>\n")
endif()
file(WRITE ${staging}/licences.wxi "${licence_tree}</Include>\n")
file(WRITE ${staging}/licence-refs.wxi "${licence_refs}</Include>\n")

# The programs are signed before they are packed when scripts/release has a
# key (authenticode-sign does nothing without one).
if(DEFINED ENV{NIMBREL_SIGN_CERT})
  set(programs ${staged})
  list(FILTER programs INCLUDE REGEX "\\.exe$")
  list(TRANSFORM programs PREPEND ${staging}/)
  execute_process(COMMAND ${source_dir}/packaging/windows/authenticode-sign ${programs} RESULT_VARIABLE signed)
  if(NOT signed EQUAL 0)
    message(FATAL_ERROR "Could not sign ${programs}")
  endif()
endif()
# The cabinet keeps each file's time: the last commit's (scripts/release).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND touch --date=@$ENV{SOURCE_DATE_EPOCH} ${staged} WORKING_DIRECTORY ${staging}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

# Every GUID derives from the upgrade code, which never changes: the product
# code from the version, the package code (which names one particular .msi
# file) from the version and the files it holds.
set(upgrade_code 850CCB04-6CAD-4CFE-9F58-615492F71BBA)
file(STRINGS ${source_dir}/packaging/windows/nimbrel-config.wxs upgrade_line REGEX "UpgradeCode=\"${upgrade_code}\"")
if(NOT upgrade_line)
  message(FATAL_ERROR "packaging/windows/nimbrel-config.wxs does not have the upgrade code ${upgrade_code}")
endif()
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${VERSION}" TYPE SHA1 UPPER)
set(contents "package ${VERSION}")
foreach(file IN LISTS staged)
  file(SHA256 ${staging}/${file} file_hash)
  string(APPEND contents " ${file}=${file_hash}")
endforeach()
string(UUID package_code NAMESPACE ${upgrade_code} NAME "${contents}" TYPE SHA1 UPPER)

get_filename_component(output ${OUTPUT} ABSOLUTE)
execute_process(COMMAND ${wixl} --arch x64 --define Version=${VERSION} --define ProductCode=${product_code}
                        --includedir ${staging}
                        --output ${output} ${source_dir}/packaging/windows/nimbrel-config.wxs
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE built ERROR_VARIABLE complaints)
# wixl 0.101 warns about every attribute it does not know; what it cannot
# build is an error.
if(NOT built EQUAL 0 OR NOT EXISTS ${output})
  message(FATAL_ERROR "wixl could not make ${output}:\n${complaints}")
endif()
# wixl makes up the package code and the summary's times anew each time.
string(TIMESTAMP epoch "%s" UTC)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
find_program(python3 python3 REQUIRED)
execute_process(COMMAND ${python3} ${source_dir}/packaging/windows/msi-summary.py ${output} ${package_code} ${epoch}
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${staging})
message(STATUS "Windows Installer package: ${output}")
