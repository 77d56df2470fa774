# Model files move between builds: one build's quelb (the writer) trains on
# the demo data and on three classes made of it; the other build (the
# reader) reads each model file to the same model, so that its writer
# writes the same text again (model_file_copy), and predicts with it.  A
# linear model's predictions are the writer's byte for byte; a kernel
# model's use the reader's C library (exp, pow, tanh), which builds need
# not share to the last bit, so they need only the same labels.
# cmake -DWRITER=<quelb> -DWRITER_EMULATOR=<a|b|c or empty>
#       -DREADER=<quelb> -DREADER_COPY=<model_file_copy> -DREADER_EMULATOR=<...>
#       -DDATA=<demo/data> -DWORK=<scratch directory> -P run_cross_model_files.cmake
string(REPLACE "|" ";" writer_emulator "${WRITER_EMULATOR}")
string(REPLACE "|" ";" reader_emulator "${READER_EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# A launch that fails is tried up to three times: under the emulator a
# start now and then ends at once with status 1 and no output, which the
# same command repeated does not.  A failure that repeats stays a failure,
# and the results are compared only after a clean run.
function(run what)
  foreach(attempt 1 2 3)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0 AND err STREQUAL "")
      return()
    endif()
    message(STATUS "${what}: attempt ${attempt} ended with status ${status}, stderr: ${err}")
  endforeach()
  message(FATAL_ERROR "${what}: exit status ${status}\nstderr: ${err}")
endfunction()

# The first word of every line.
function(labels_of file out)
  file(STRINGS ${file} lines)
  set(result "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" label "${line}")
    list(APPEND result "${label}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Three classes (3, 13, 7): the positive instances split by position.
file(STRINGS ${DATA}/breast_cancer.train lines)
set(three "")
set(i 0)
foreach(line IN LISTS lines)
  math(EXPR odd "${i} % 2")
  if(line MATCHES "^\\+?1 ")
    string(REGEX REPLACE "^\\+?1 " "${odd}3 " line "${line}")
  else()
    string(REGEX REPLACE "^-1 " "7 " line "${line}")
  endif()
  string(APPEND three "${line}\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${WORK}/three.train "${three}")

set(test ${DATA}/breast_cancer.test)
foreach(case "binary;-k;2;-g;0.5" "binary;-s;1" "binary;-k;1;-c;1" "three;-k;3;-g;0.01" "three;-s;0"
             "three;-s;2")
  list(GET case 0 set)
  list(REMOVE_AT case 0)
  set(train ${WORK}/three.train)
  if(set STREQUAL "binary")
    set(train ${DATA}/breast_cancer.train)
  endif()
  set(what "${set} ${case}")
  run("writer train ${what}" ${writer_emulator} ${WRITER} train ${case} -q -p 10,0.5,0.5 ${train}
      ${WORK}/model.txt)
  run("reader copy ${what}" ${reader_emulator} ${READER_COPY} ${WORK}/model.txt ${WORK}/copy.txt)
  file(READ ${WORK}/model.txt written)
  file(READ ${WORK}/copy.txt copied)
  if(NOT written STREQUAL copied)
    message(FATAL_ERROR "${what}: the reader's copy of the model file differs from the file")
  endif()
  run("writer predict ${what}" ${writer_emulator} ${WRITER} predict -q ${test} ${WORK}/model.txt
      ${WORK}/writer.txt)
  run("reader predict ${what}" ${reader_emulator} ${READER} predict -q ${test} ${WORK}/model.txt
      ${WORK}/reader.txt)
  if(case MATCHES "-k")
    labels_of(${WORK}/writer.txt expected)
    labels_of(${WORK}/reader.txt got)
  else()
    file(READ ${WORK}/writer.txt expected)
    file(READ ${WORK}/reader.txt got)
  endif()
  if(NOT expected STREQUAL got OR expected STREQUAL "")
    message(FATAL_ERROR "${what}: the reader's predictions differ from the writer's")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "six model files of the writer read to the same models in the reader")
