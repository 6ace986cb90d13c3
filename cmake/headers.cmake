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
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY") # headers only: nothing of its own is compiled
    kestavo_public_headers(${target} ${root} INTERFACE ${arg_PUBLIC})
    return()
  endif()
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
  kestavo_public_headers(${target} ${root} PUBLIC ${arg_PUBLIC})
endfunction()

# The links to TARGET's public headers under ROOT/public, given to those
# that link TARGET with the include scope SCOPE (PUBLIC or INTERFACE).
function(kestavo_public_headers target root scope)
  foreach(header ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "kestavo_headers(${target}): no header ${header}")
    endif()
    get_filename_component(parent ${root}/public/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/public/${header} SYMBOLIC)
  endforeach()
  if(ARGN)
    target_include_directories(${target} ${scope} ${root}/public)
  endif()
endfunction()

# kestavo_write_include_map(FILE) - for the layering check (tests/layers.cmake):
# every target of the project, its source files (named from the project
# root) and the include folders the build gives it, as the compiler gets
# them (its own and those its links bring), written at generation time.
function(kestavo_write_include_map file)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${below})
  endwhile()
  set(text "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE inside)
      if(inside)
        file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
        list(APPEND files ${source})
      endif()
    endforeach()
    string(APPEND text "list(APPEND kestavo_targets ${target})\n"
                       "set(${target}_sources \"${files}\")\n"
                       "set(${target}_includes \"$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\")\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
endfunction()
