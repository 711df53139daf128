# nimbrel_hardening: for our Linux programs, the checked string and memory
# functions of glibc (they need optimisation to work) and a relocation table
# made read-only once bound, all at start-up. Every target of ours links it
# beside nimbrel_warnings (nimbrel_check_warnings makes sure).
add_library(nimbrel_hardening INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # The sanitizers check these calls themselves and see through the checked
  # versions badly. -U first: some compilers define it already.
  if(NOT NIMBREL_SANITIZE)
    set(nimbrel_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    target_compile_options(nimbrel_hardening
                           INTERFACE "$<${nimbrel_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(nimbrel_hardening INTERFACE "LINKER:-z,relro,-z,now")
endif()
