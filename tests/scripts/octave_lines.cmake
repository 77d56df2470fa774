# Every octave-cli started by the scripts and the test registrations runs
# with --no-history: without it Octave saves its history on exit and, on a
# fresh account (no ~/.local/share), ends a good run with an "error:" line.
# Usage: cmake -DSOURCE=<checkout> -P octave_lines.cmake
file(GLOB _files ${SOURCE}/scripts/*.sh ${SOURCE}/.ci/run ${SOURCE}/CMakeLists.txt)
file(GLOB_RECURSE _cmake ${SOURCE}/tests/CMakeLists.txt ${SOURCE}/tests/*.cmake
  ${SOURCE}/gateway/CMakeLists.txt ${SOURCE}/package/CMakeLists.txt)
list(APPEND _files ${_cmake})
list(REMOVE_ITEM _files ${CMAKE_CURRENT_LIST_FILE})

set(_bad "")
set(_seen 0)
foreach(_file ${_files})
  file(READ ${_file} _text)
  string(REPLACE ";" "<semicolon>" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_number 0)
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    if(_line MATCHES "^[ \t]*#")
      continue()
    endif()
    # An octave or octave-cli command word followed by its options.
    if(_line MATCHES "(^|[^A-Za-z_-])octave(-cli)?[ \t]+-" OR _line MATCHES "OCTAVE_CLI_EXECUTABLE}[ \t]+-")
      math(EXPR _seen "${_seen} + 1")
      if(NOT _line MATCHES "--no-history")
        string(APPEND _bad "\n${_file}:${_number}: ${_line}")
      endif()
    endif()
  endforeach()
endforeach()
if(NOT _bad STREQUAL "")
  message(FATAL_ERROR "octave started without --no-history:${_bad}")
endif()
if(_seen EQUAL 0)
  message(FATAL_ERROR "no octave command line found: the check looks in the wrong places")
endif()
message(STATUS "${_seen} octave command lines, each with --no-history")
