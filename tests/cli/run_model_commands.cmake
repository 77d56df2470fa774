# Runs quelb train and quelb predict as a shell would: the predictions of
# train then predict are the one-call form's, byte for byte; a refused
# output leaves the file as it was.
# cmake -DQUELB=<program> -DEMULATOR=<a|b|c or empty> -DDATA=<demo/data>
#       -DWORK=<scratch directory> -P run_model_commands.cmake
include(${CMAKE_CURRENT_LIST_DIR}/quelb_run.cmake)

function(expect_ok what)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what}: exit status ${status}\nstderr: ${err}")
  endif()
endfunction()

set(train ${DATA}/breast_cancer.train)
set(test ${DATA}/breast_cancer.test)
foreach(options "-k;2;-g;0.5" "-s;1")
  run_quelb(${options} -q -p 10,0.5,0.5 ${train} ${test} ${WORK}/one_call.txt)
  expect_ok("one call ${options}")
  run_quelb(train ${options} -q -p 10,0.5,0.5 ${train} ${WORK}/model.txt)
  expect_ok("train ${options}")
  run_quelb(predict ${test} ${WORK}/model.txt ${WORK}/kept.txt)
  expect_ok("predict ${options}")
  if(NOT out MATCHES "^Accuracy = [0-9.]+% \\([0-9]+/171\\)")
    message(FATAL_ERROR "predict ${options}: no accuracy line:\n${out}")
  endif()
  file(READ ${WORK}/one_call.txt expected)
  file(READ ${WORK}/kept.txt got)
  if(NOT expected STREQUAL got)
    message(FATAL_ERROR "predict ${options}: predictions differ from the one-call form's")
  endif()
endforeach()

# The model file as the output of predict: refused, the model unchanged.
file(READ ${WORK}/model.txt model)
run_quelb(predict ${test} ${WORK}/model.txt ${WORK}/model.txt)
file(READ ${WORK}/model.txt model_after)
if(NOT status EQUAL 2 OR NOT err MATCHES "^Error: the output file [^\n]*model.txt is the model file"
   OR NOT model STREQUAL model_after)
  message(FATAL_ERROR "output that is an input: exit status ${status}\nstderr: ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
