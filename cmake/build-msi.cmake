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

get_filename_component(output ${OUTPUT} ABSOLUTE)
execute_process(COMMAND ${wixl} --arch x64 --define Version=${VERSION} --output ${output}
                        ${source_dir}/packaging/windows/nimbrel-config.wxs
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE built ERROR_VARIABLE complaints)
# wixl 0.101 warns about every attribute it does not know; what it cannot
# build is an error.
if(NOT built EQUAL 0 OR NOT EXISTS ${output})
  message(FATAL_ERROR "wixl could not make ${output}:\n${complaints}")
endif()
file(REMOVE_RECURSE ${staging})
message(STATUS "Windows Installer package: ${output}")
