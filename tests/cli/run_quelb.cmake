# Runs the quelb program as a shell would and checks exit statuses, the
# two streams and the predictions file.
# cmake -DQUELB=<program> -DEMULATOR=<a|b|c or empty> -DDATA=<demo/data>
#       -DWORK=<scratch directory> -P run_quelb.cmake
include(${CMAKE_CURRENT_LIST_DIR}/quelb_run.cmake)

# The demo run: exit 0, the accuracy line, one prediction per test line.
set(predictions ${WORK}/predictions.txt)
run_quelb(-p 10,0.5,0.5 ${DATA}/breast_cancer.train ${DATA}/breast_cancer.test ${predictions})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "demo run: exit status ${status}\n${err}")
endif()
if(NOT out MATCHES "Accuracy = [0-9.]+% \\([0-9]+/171\\)")
  message(FATAL_ERROR "demo run: no accuracy line on standard output:\n${out}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "demo run: standard error not empty:\n${err}")
endif()
file(STRINGS ${predictions} lines)
list(LENGTH lines count)
if(NOT count EQUAL 171)
  message(FATAL_ERROR "demo run: ${count} lines in the predictions file, expected 171")
endif()
foreach(line ${lines})
  if(NOT line MATCHES "^-?1 -?[0-9.]+(e-?[0-9]+)?$")
    message(FATAL_ERROR "demo run: malformed prediction line '${line}'")
  endif()
endforeach()

# A refusal: exit 2, the reason on standard error, nothing on standard output.
run_quelb(-p 1,2 ${DATA}/breast_cancer.train ${DATA}/breast_cancer.test)
if(NOT status EQUAL 2 OR NOT err MATCHES "^Error: -p needs three numbers" OR NOT out STREQUAL "")
  message(FATAL_ERROR "bad -p: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()

# A file the reader refuses: exit 1, file and line on standard error.
file(WRITE ${WORK}/bad.txt "1 1:1\n-1 0:2\n")
run_quelb(-q -p 1,1,1 ${WORK}/bad.txt ${DATA}/breast_cancer.test ${WORK}/none.txt)
if(NOT status EQUAL 1 OR NOT err MATCHES "^Error: [^\n]*bad.txt line 2: " OR EXISTS ${WORK}/none.txt)
  message(FATAL_ERROR "bad training file: exit status ${status}\nstderr: ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
