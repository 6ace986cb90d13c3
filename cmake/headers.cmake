# kestavo_headers(TARGET [OWN folder...] [PUBLIC header...])
#
# The include folders of TARGET, so that the build keeps the calls one way:
# TARGET sees every header of its own folders (the one its CMakeLists.txt is
# in unless OWN names others) and the PUBLIC headers of the targets it links;
# the targets that link TARGET see only its PUBLIC headers. Headers are named
# from the project root ("pc/pc.h") and reached through links in the build
# folder (include/TARGET), so the project root itself is no include folder:
# a header of a layer that TARGET does not link is not found.
function(kestavo_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OWN;PUBLIC")
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  if(NOT arg_OWN)
    file(RELATIVE_PATH own ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(arg_OWN ${own})
  endif()
  foreach(dir ${arg_OWN})
    get_filename_component(parent ${root}/own/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/own/${dir} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root}/own)
  foreach(header ${arg_PUBLIC})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "kestavo_headers(${target}): no header ${header}")
    endif()
    get_filename_component(parent ${root}/public/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/public/${header} SYMBOLIC)
  endforeach()
  if(arg_PUBLIC)
    target_include_directories(${target} PUBLIC ${root}/public)
  endif()
endfunction()
