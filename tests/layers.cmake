# layers.cmake - the layering check: every #include of every file a target
# compiles is found where the build finds it, through the include folders
# the target has (its own folder and the public headers of the targets it
# links, cmake/headers.cmake), so the links are the one rule of the layers.
# It reads the whole tree without compiling it, headers that are only
# included included, and names every include against the rule at once.
#
#   cmake -DROOT=SOURCE_DIR -DTARGETS=BUILD_DIR/layers/targets.cmake
#         [-DEXTRA=TARGET:FILE] -P layers.cmake
#
# EXTRA adds FILE (named from ROOT) to TARGET's sources, to try the check on
# a file that breaks the rule. Fails, naming each such include.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT TARGETS)
  message(FATAL_ERROR "usage: cmake -DROOT=SOURCE_DIR -DTARGETS=FILE [-DEXTRA=TARGET:FILE] -P layers.cmake")
endif()
get_filename_component(root "${ROOT}" ABSOLUTE)
include(${TARGETS})
if(EXTRA)
  string(REGEX MATCH "^([^:]+):(.+)$" pair "${EXTRA}")
  list(APPEND ${CMAKE_MATCH_1}_sources ${CMAKE_MATCH_2})
endif()

# The project headers that `file` includes, by the name it gives them.
function(includes_of file out)
  get_property(known GLOBAL PROPERTY "includes:${file}" SET)
  if(NOT known)
    file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    set(names "")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" name "${line}")
      list(APPEND names ${name})
    endforeach()
    set_property(GLOBAL PROPERTY "includes:${file}" "${names}")
  endif()
  get_property(names GLOBAL PROPERTY "includes:${file}")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(faults "")
set(reached "")
foreach(target ${kestavo_targets})
  # The include folders of the build's own (kestavo_headers) links.
  set(folders "")
  foreach(dir ${${target}_includes})
    if(dir MATCHES "/include/[^/]+/(own|public)$")
      list(APPEND folders ${dir})
    endif()
  endforeach()
  # Every source, then every project header they reach, as the compiler
  # would open them for this target.
  set(queue ${${target}_sources})
  set(seen ${queue})
  while(queue)
    list(POP_FRONT queue file)
    if(NOT file MATCHES "\\.(c|cc|cpp|h|hpp)$" OR NOT EXISTS ${root}/${file})
      continue()
    endif()
    get_filename_component(dir ${file} DIRECTORY)
    includes_of(${file} names)
    foreach(name ${names})
      set(found "")
      if(EXISTS ${root}/${dir}/${name} AND NOT IS_DIRECTORY ${root}/${dir}/${name})
        set(found ${root}/${dir}/${name}) # beside the including file
      else()
        foreach(folder ${folders})
          if(EXISTS ${folder}/${name})
            file(REAL_PATH ${folder}/${name} found)
            break()
          endif()
        endforeach()
      endif()
      if(NOT found)
        # Not a header of the project (the C++ library, a system header), or
        # one the target is not given.
        if(EXISTS ${root}/${name} AND NOT IS_DIRECTORY ${root}/${name})
          list(APPEND faults "${file}: includes ${name}, which ${target} does not reach (it links no target that gives it)")
        endif()
        continue()
      endif()
      file(RELATIVE_PATH found ${root} ${found})
      if(NOT found IN_LIST seen)
        list(APPEND seen ${found})
        list(APPEND queue ${found})
      endif()
    endforeach()
  endwhile()
  list(APPEND reached ${seen})
endforeach()

list(REMOVE_DUPLICATES reached)
list(LENGTH reached checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "layers.cmake: no source files in ${TARGETS}")
endif()
list(REMOVE_DUPLICATES faults)
if(faults)
  foreach(fault ${faults})
    message(NOTICE "${fault}") # one line each, as it stands
  endforeach()
  list(LENGTH faults n)
  message(FATAL_ERROR "layers.cmake: includes against the layers: ${n}")
endif()
message(STATUS "layers: ${checked} files of the targets, every include found where the build finds it")
