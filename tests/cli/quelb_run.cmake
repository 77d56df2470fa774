# Included by the scripts that run the quelb program as a shell would: a
# fresh scratch directory WORK, and run_quelb(args...), which runs QUELB
# (through EMULATOR, '|'-separated, when given) and sets status, out and
# err in the caller's scope.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_quelb)
  execute_process(COMMAND ${emulator} ${QUELB} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
