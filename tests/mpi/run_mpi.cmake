# quelb-mpi on 1, 2, 3 and 4 ranks against quelb, in four parts:
#  training  the same model file and training messages, byte for byte, for
#            binary and multi-class, sparse and dense data, sums handed on
#            in one chunk of features and in several, with ranks that
#            hold no instance or no member of the lower set, or none of
#            the upper set between ranks that hold some, over shared
#            memory and over TCP; the sequential solvers on one rank;
#  refusals  the sequential solvers and -B on several ranks; a bad line in the
#            last rank's share refused with quelb's message;
#  predict   the same accuracy line and output file;
#  resume    a rank killed part way, then the run started again with the
#            checkpoint file: the uninterrupted run's model.
# cmake -DPART=<part> -DQUELB=<quelb> -DQUELB_MPI=<quelb-mpi>
#       -DQUELB_MPI_KILLED=<quelb_mpi_killed> -DMPIEXEC=<mpirun>
#       -DMPI_FLAGS=<a|b> -DMAKE_DATA=<mpi_test_data> -DWORK=<scratch> -P run_mpi.cmake
string(REPLACE "|" ";" mpi_flags "${MPI_FLAGS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${MAKE_DATA} ${WORK} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the test data could not be written")
endif()

function(run_quelb)
  execute_process(COMMAND ${QUELB} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# mpirun -n K over the transport `btl`, quelb-mpi with the arguments:
# status, out, and err with the program's own lines only (mpirun adds a
# notice framed in dashes when a rank exits with a status other than 0).
# A launch that OpenMPI itself fails (a transient failure of its start-up,
# before the program has said anything) is tried again, twice at most; a
# result of the program is never tried again.
set(startup_failure "orte_init|opal_init|ompi_mpi_init|ompi_rte_init|PMIx|PMIX|MPI_Init|unable to (launch|start)|failed to start")
# The program is ${program}: quelb-mpi unless the caller sets another.
set(program ${QUELB_MPI})
function(run_mpi K btl)
  foreach(attempt 1 2 3)
    execute_process(COMMAND ${MPIEXEC} ${mpi_flags} --mca btl ${btl} -n ${K} ${program} ${ARGN}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    set(notice "")
    string(FIND "${err}" "------------" at)
    if(at GREATER_EQUAL 0)
      string(SUBSTRING "${err}" ${at} -1 notice)
      string(SUBSTRING "${err}" 0 ${at} err)
    endif()
    if(NOT notice MATCHES "${startup_failure}" OR NOT err STREQUAL "" OR NOT out STREQUAL "")
      break()
    endif()
    message(STATUS "mpirun -n ${K} (${btl}) failed to start, attempt ${attempt}:\n${notice}")
  endforeach()
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_same what expected got)
  if(NOT "${expected}" STREQUAL "${got}")
    message(FATAL_ERROR "${what}: differs\nexpected:\n${expected}\ngot:\n${got}")
  endif()
endfunction()

function(expect_ok what)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what}: exit status ${status}\nstderr: ${err}")
  endif()
endfunction()

# Trains with quelb, then with quelb-mpi on each count of ranks and each
# transport; the model files and the messages must be quelb's.
function(check_training name options transports)
  set(data ${WORK}/${name}.txt)
  run_quelb(train ${options} ${data} ${WORK}/${name}.model)
  expect_ok("quelb train ${name}")
  set(messages "${out}")
  file(READ ${WORK}/${name}.model model HEX)
  foreach(btl ${transports})
    foreach(K 1 2 3 4)
      set(what "quelb-mpi train ${name} ${options} on ${K} ranks (${btl})")
      file(REMOVE ${WORK}/${name}.${K}.model)
      run_mpi(${K} ${btl} train ${options} ${data} ${WORK}/${name}.${K}.model)
      expect_ok("${what}")
      expect_same("${what}: messages" "${messages}" "${out}")
      file(READ ${WORK}/${name}.${K}.model got HEX)
      expect_same("${what}: model file" "${model}" "${got}")
    endforeach()
  endforeach()
endfunction()

set(shared_memory "self,vader")
set(tcp "self,tcp")

if(PART STREQUAL "training")
check_training(sparse "-s;1;-p;1,0.5,0.2" "${shared_memory};${tcp}")
check_training(wide "-s;1;-e;0.01;-p;1,0.5,0.2" "${shared_memory};${tcp}")
check_training(dense "-s;1;-e;0.01;-p;2,0.3,0.4" "${shared_memory};${tcp}")
check_training(blank_tail "-s;1;-p;1,0.5,0.2" "${shared_memory}")
check_training(upper_tail "-s;1;-p;1,0,0.2" "${shared_memory}")
check_training(upper_gaps "-s;1;-p;1,0.5,0.2" "${shared_memory}")
# Threads within the ranks share out the products of rows: the same bits.
run_quelb(train -s 1 -p 1,0.5,0.2 ${WORK}/sparse.txt ${WORK}/sparse.model)
file(READ ${WORK}/sparse.model expected HEX)
set(program ${CMAKE_COMMAND} -E env QUELB_THREADS=3 ${QUELB_MPI})
foreach(K 1 2)
  run_mpi(${K} ${shared_memory} train -s 1 -p 1,0.5,0.2 ${WORK}/sparse.txt ${WORK}/threads.model)
  expect_ok("quelb-mpi train sparse on ${K} ranks of 3 threads")
  file(READ ${WORK}/threads.model got HEX)
  expect_same("quelb-mpi train sparse on ${K} ranks of 3 threads: model file" "${expected}" "${got}")
endforeach()
set(program ${QUELB_MPI})
# One rank runs the sequential solvers as quelb does.
check_training(dense "-s;0;-p;2,0.3,0.4" "")
run_mpi(1 ${shared_memory} train -s 0 -p 2,0.3,0.4 ${WORK}/dense.txt ${WORK}/dense.s0.model)
expect_ok("quelb-mpi train -s 0 on one rank")
file(READ ${WORK}/dense.model expected HEX)
file(READ ${WORK}/dense.s0.model got HEX)
expect_same("quelb-mpi train -s 0 on one rank: model file" "${expected}" "${got}")

endif()

if(PART STREQUAL "refusals")
# The sequential solvers on several ranks: refused, no model.
foreach(options "-s;0" "-s;2" "-k;2")
  run_mpi(2 ${shared_memory} train ${options} -p 1,0.5,0.2 ${WORK}/sparse.txt ${WORK}/refused.model)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^Error: [^\n]*one process only" OR EXISTS ${WORK}/refused.model)
    message(FATAL_ERROR "train ${options} on 2 ranks: exit status ${status}\nstderr: ${err}")
  endif()
endforeach()
# The bias of quelb train is not trained over shares: refused, no model.
run_mpi(2 ${shared_memory} train -s 1 -B 1 -p 1,0.5,0.2 ${WORK}/sparse.txt ${WORK}/refused.model)
if(NOT status EQUAL 2 OR NOT err MATCHES "^Error: quelb-mpi train takes no -B" OR EXISTS ${WORK}/refused.model)
  message(FATAL_ERROR "train -B 1 on 2 ranks: exit status ${status}\nstderr: ${err}")
endif()

# Class weights with the distributed trust region: refused, no model.
foreach(ranks 1 2)
  run_mpi(${ranks} ${shared_memory} train -s 1 -w1 2 -p 1,0.5,0.2 ${WORK}/sparse.txt ${WORK}/refused.model)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^Error: the distributed trust region takes no class weights"
     OR EXISTS ${WORK}/refused.model)
    message(FATAL_ERROR "train -s 1 -w1 2 on ${ranks} ranks: exit status ${status}\nstderr: ${err}")
  endif()
endforeach()

# A bad line in the last rank's share: quelb's message, with the line's
# number in the file, from every count of ranks; exit status 1, no model.
run_quelb(train -s 1 -p 1,0.5,0.2 ${WORK}/bad_tail.txt ${WORK}/bad.model)
if(NOT status EQUAL 1 OR NOT err MATCHES "line 41")
  message(FATAL_ERROR "quelb train bad_tail: exit status ${status}\nstderr: ${err}")
endif()
set(refusal "${err}")
foreach(K 1 2 3 4)
  run_mpi(${K} ${shared_memory} train -s 1 -p 1,0.5,0.2 ${WORK}/bad_tail.txt ${WORK}/bad.model)
  set(what "quelb-mpi train bad_tail on ${K} ranks")
  if(NOT status EQUAL 1 OR EXISTS ${WORK}/bad.model)
    message(FATAL_ERROR "${what}: exit status ${status}\nstderr: ${err}")
  endif()
  expect_same("${what}: refusal" "${refusal}" "${err}")
endforeach()

endif()

if(PART STREQUAL "predict")
# Predictions of a binary and a three-class model over shares of the test
# file: quelb predict's accuracy line and output file.
foreach(pair "sparse;sparse" "blank_tail;blank_tail" "dense;dense")
  list(GET pair 0 model)
  list(GET pair 1 test)
  run_quelb(train -q -s 1 -p 1,0.5,0.2 ${WORK}/${model}.txt ${WORK}/${model}.1.model)
  expect_ok("quelb train ${model}")
  run_quelb(predict ${WORK}/${test}.txt ${WORK}/${model}.1.model ${WORK}/${model}.predicted)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "quelb predict ${model}: exit status ${status}\nstderr: ${err}")
  endif()
  set(accuracy "${out}")
  set(warnings "${err}")
  file(READ ${WORK}/${model}.predicted expected)
  foreach(K 1 2 3 4)
    set(what "quelb-mpi predict ${test} with ${model} on ${K} ranks")
    run_mpi(${K} ${tcp} predict ${WORK}/${test}.txt ${WORK}/${model}.1.model ${WORK}/${model}.${K}.predicted)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${what}: exit status ${status}\nstderr: ${err}")
    endif()
    expect_same("${what}: accuracy" "${accuracy}" "${out}")
    expect_same("${what}: messages" "${warnings}" "${err}")
    file(READ ${WORK}/${model}.${K}.predicted got)
    expect_same("${what}: output file" "${expected}" "${got}")
  endforeach()
endforeach()
endif()

if(PART STREQUAL "resume")
# A rank killed right after its j-th checkpoint save (K ranks, the killed
# rank, j, the ranks of the run started again), then the same command
# again: it goes on from the file to the uninterrupted run's model, its
# iteration lines those that run printed from there on, and the file is
# gone.
set(options -s 1 -e 0.001 -p 2,0.3,0.4)
foreach(data dense sparse)
  run_quelb(train ${options} ${WORK}/${data}.txt ${WORK}/full.model)
  expect_ok("quelb train ${data}")
  set(full "${out}")
  file(READ ${WORK}/full.model expected HEX)
  foreach(kill "3;2;3;3" "2;0;2;4" "4;1;1;1")
    list(GET kill 0 K)
    list(GET kill 1 rank)
    list(GET kill 2 after)
    list(GET kill 3 K_again)
    set(what "${data} on ${K} ranks, rank ${rank} killed after save ${after}, resumed on ${K_again}")
    set(state ${WORK}/state.txt)
    file(REMOVE ${state} ${WORK}/resumed.model)
    set(program ${CMAKE_COMMAND} -E env QUELB_KILL_RANK=${rank} QUELB_KILL_AFTER_SAVE=${after} ${QUELB_MPI_KILLED})
    run_mpi(${K} ${shared_memory} train --checkpoint ${state} ${options} ${WORK}/${data}.txt ${WORK}/resumed.model)
    if(status EQUAL 0 OR NOT EXISTS ${state} OR EXISTS ${WORK}/resumed.model)
      message(FATAL_ERROR "${what}: exit status ${status}, not stopped part way\n${out}${err}")
    endif()
    set(program ${QUELB_MPI})
    run_mpi(${K_again} ${shared_memory} train --checkpoint ${state} ${options} ${WORK}/${data}.txt ${WORK}/resumed.model)
    expect_ok("${what}: resumed")
    file(READ ${WORK}/resumed.model got HEX)
    expect_same("${what}: resumed model" "${expected}" "${got}")
    if(EXISTS ${state})
      message(FATAL_ERROR "${what}: the checkpoint file stays after the model is written")
    endif()
    string(FIND "${out}" "iter " at)
    string(SUBSTRING "${out}" ${at} -1 tail)
    string(LENGTH "${full}" full_length)
    string(LENGTH "${tail}" tail_length)
    math(EXPR from "${full_length} - ${tail_length}")
    if(at LESS 0 OR from LESS 0)
      message(FATAL_ERROR "${what}: resumed run printed\n${out}")
    endif()
    string(SUBSTRING "${full}" ${from} -1 full_tail)
    expect_same("${what}: iteration lines after resuming" "${full_tail}" "${tail}")
  endforeach()
endforeach()
endif()
file(REMOVE_RECURSE ${WORK})
