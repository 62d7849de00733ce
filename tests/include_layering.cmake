# Keeps the libraries' layering one way: the project headers that the
# sources of each lower folder of src/ may include, by folder. The NLTE
# program's control sits above the formal solution, which takes what it
# shares with the NLTE program from nltedata below both; inside the NLTE
# program its folders keep an order of their own. A quoted include
# that names no folder, or climbs out of one with "..", would slip past the
# table and counts as a breach too. Run as
#   cmake -DSOURCE_DIR=<repo>/src -P include_layering.cmake
# and fails, listing every breach, when a folder includes above its layer.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "include_layering: SOURCE_DIR (the src folder) is not set")
endif()

set(_layers
  "fortio:fortio"
  "core:core fortio"
  "numerics:numerics core fortio"
  "atomic:atomic core fortio"
  "nltedata:nltedata core fortio"
  "formal:formal nltedata atomic numerics core fortio")

set(_breaches "")
set(_files_checked 0)
foreach(_layer IN LISTS _layers)
  string(REPLACE ":" ";" _parts "${_layer}")
  list(GET _parts 0 _folder)
  list(GET _parts 1 _allowed_text)
  string(REPLACE " " ";" _allowed "${_allowed_text}")
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${_folder})
    message(FATAL_ERROR "include_layering: no folder ${SOURCE_DIR}/${_folder}")
  endif()
  file(GLOB_RECURSE _sources ${SOURCE_DIR}/${_folder}/*.cpp ${SOURCE_DIR}/${_folder}/*.hpp
       ${SOURCE_DIR}/${_folder}/*.h)
  foreach(_src IN LISTS _sources)
    math(EXPR _files_checked "${_files_checked} + 1")
    file(STRINGS ${_src} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_line}")
      set(_top "")
      if(_header MATCHES "^([^/]+)/")
        set(_top ${CMAKE_MATCH_1})
      endif()
      if(_top STREQUAL "" OR _top STREQUAL ".." OR _top STREQUAL "." OR NOT _top IN_LIST _allowed)
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_src})
        list(APPEND _breaches "src/${_rel} includes \"${_header}\" (${_folder} may include: ${_allowed_text})")
      endif()
    endforeach()
  endforeach()
endforeach()

# The NLTE program's own folders, lowest first: a folder takes headers of
# the folders below it and never of one above, so that no two folders need
# each other. The model files sit at the bottom; the shock X-ray emission and
# the input come next; the frequency grid and its opacities; the line
# blocking and the accelerated operator's lists; the rate equations, which
# fill those lists; the reports of the rates and the continuum sweep, which
# reads them; and the control over all.
set(_nlte_layers
  "files:files"
  "xray:xray"
  "input:input files xray"
  "grid:grid input files xray"
  "blocking:blocking grid input files xray"
  "alisel:alisel grid input files xray"
  "rates:rates alisel blocking grid input files xray"
  "reports:reports rates alisel blocking grid input files xray"
  "transfer:transfer rates alisel blocking grid input files xray")
foreach(_layer IN LISTS _nlte_layers)
  string(REPLACE ":" ";" _parts "${_layer}")
  list(GET _parts 0 _folder)
  list(GET _parts 1 _allowed_text)
  string(REPLACE " " ";" _allowed "${_allowed_text}")
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/nlterun/${_folder})
    message(FATAL_ERROR "include_layering: no folder ${SOURCE_DIR}/nlterun/${_folder}")
  endif()
  file(GLOB_RECURSE _sources ${SOURCE_DIR}/nlterun/${_folder}/*.cpp ${SOURCE_DIR}/nlterun/${_folder}/*.hpp)
  foreach(_src IN LISTS _sources)
    math(EXPR _files_checked "${_files_checked} + 1")
    file(STRINGS ${_src} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"nlterun/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"nlterun/([^/\"]*)/?.*" "\\1" _sub "${_line}")
      if(NOT _sub IN_LIST _allowed)
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_src})
        string(STRIP "${_line}" _text)
        list(APPEND _breaches "src/${_rel}: ${_text} (nlterun/${_folder} may include: ${_allowed_text})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_breaches)
  list(LENGTH _breaches _count)
  list(JOIN _breaches "\n  " _text)
  message(FATAL_ERROR "include_layering: ${_count} include(s) against the layering:\n  ${_text}")
endif()
message(STATUS "include_layering: ${_files_checked} files keep their layers")
