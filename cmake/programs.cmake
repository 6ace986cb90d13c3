# The programs and manual pages of the package.
#
# kestavo_install_program(TARGET [MAN page...])
#   TARGET is built at the top of the build folder (where the tests, the
#   Makefile and the README find it) and installed in bin; each page is
#   installed as by kestavo_man. A new program joins the package with
#     add_executable(kestavo-x main.cpp)
#     kestavo_install_program(kestavo-x MAN kestavo-x.1)
#   and its page docs/kestavo-x.1.
#
# kestavo_man(page...)
#   docs/PAGE, a manual page of section 1, with @PROJECT_VERSION@ filled in,
#   made in the build folder's man/ (man -l build/default/man/PAGE shows
#   it), compressed and installed in man1. A page that is only
#   ".so man1/OTHER" is installed as a link to OTHER's.

find_program(KESTAVO_GZIP gzip REQUIRED)

function(kestavo_man)
  set(dir ${PROJECT_BINARY_DIR}/man)
  foreach(page ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/docs/${page})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "kestavo_man: no manual page docs/${page}")
    endif()
    file(STRINGS ${source} first LIMIT_COUNT 1)
    if(first MATCHES "^\\.so man1/(.+)$")
      configure_file(${source} ${dir}/${page} COPYONLY)
      file(CREATE_LINK ${CMAKE_MATCH_1}.gz ${dir}/${page}.gz SYMBOLIC)
    else()
      configure_file(${source} ${dir}/${page} @ONLY)
      add_custom_command(OUTPUT ${dir}/${page}.gz
                         COMMAND ${KESTAVO_GZIP} -9nkf ${dir}/${page}
                         DEPENDS ${dir}/${page} VERBATIM)
      add_custom_target(kestavo_man_${page} ALL DEPENDS ${dir}/${page}.gz)
    endif()
    install(FILES ${dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endfunction()

function(kestavo_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MAN")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(arg_MAN)
    kestavo_man(${arg_MAN})
  endif()
endfunction()
