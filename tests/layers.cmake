# layers.cmake - the layering check: no source file includes a header of a
# layer above its own. Run as `cmake -P layers.cmake ROOT`; fails, naming
# each such include, when there is one.
#
# The layers and what each may include besides its own headers:
#   app -> edit -> kbd, video -> pc; demo -> edit; cli/ (the command line)
#   -> pc; the hosts (host/) around pc; fresh/ (a new machine) above app
#   and demo; journal/ (lots.csv and the key log) above app and the headless
#   host; keyscript/ (keys written as text) above the headless host, for the
#   replay tool and the tests; ticket/ (the site file and kestavo-ticket)
#   above journal and cli; scale/ (the indicator's serial line) on its own, for the
#   programs; nothing but the programs
#   (tools/), the replay tool, the board, the benchmarks, the tests and the
#   fuzz targets reaches a host. The fuzz targets use the test-support headers.
cmake_minimum_required(VERSION 3.25)
if(CMAKE_ARGC LESS 4)
  message(FATAL_ERROR "usage: cmake -P layers.cmake ROOT")
endif()
get_filename_component(root "${CMAKE_ARGV3}" ABSOLUTE)

set(below_pc "")
set(below_scale "")
set(below_host pc)
set(below_cli pc)
set(below_video pc)
set(below_kbd pc)
set(below_edit kbd video pc)
set(below_app edit kbd video pc)
set(below_demo edit kbd video pc)
set(below_fresh app demo edit kbd video pc)
set(below_journal fresh app edit kbd video pc host)
set(below_keyscript host pc)
set(below_replay keyscript journal fresh app demo edit kbd video pc host cli)
set(below_ticket journal fresh app edit kbd video pc host cli)
set(below_tools ticket journal replay fresh app demo edit kbd video pc host cli scale)
set(below_board journal fresh app demo edit kbd video pc host cli)
set(below_bench journal fresh app demo edit kbd video pc host)
set(below_fuzz fresh app demo edit kbd video pc host scale)
set(below_tests fuzz ticket keyscript journal replay board fresh app demo edit kbd video pc host tools bench cli scale)
set(layers pc cli scale host keyscript video kbd edit app demo fresh journal replay ticket board tools bench fuzz tests)
# Headers of a folder that a layer outside it may use all the same.
set(support tests/app/digits.h tests/shell.h)

# The layer a path from the root belongs to, or "" for none.
function(layer_of path out)
  string(REGEX MATCH "^[^/]+" first "${path}")
  if(first IN_LIST layers AND path MATCHES "/")
    set(${out} ${first} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.cpp ${root}/*.h)
set(faults "")
set(checked 0)
foreach(file ${files})
  layer_of(${file} own)
  if(NOT own)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
    # A name beside the including file, or one from the root.
    if(EXISTS ${root}/${dir}/${header})
      get_filename_component(full ${root}/${dir}/${header} ABSOLUTE)
      file(RELATIVE_PATH header ${root} ${full})
    endif()
    layer_of(${header} theirs)
    if(NOT theirs OR theirs STREQUAL own OR theirs IN_LIST below_${own} OR
       (own STREQUAL "fuzz" AND header IN_LIST support))
      continue()
    endif()
    list(APPEND faults "${file}: includes ${header}, of ${theirs}/, which ${own}/ may not reach")
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "layers.cmake: no source files under ${root}")
endif()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes against the layers:\n${text}")
endif()
message(STATUS "layers: ${checked} files, every include within the layers")
