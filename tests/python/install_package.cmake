# Installs the Python package as its users do, from a copy of the sources
# it builds from (so no build files land in the source tree):
#   python3 -m venv --system-site-packages <WORK>/venv
#   <WORK>/venv/bin/pip install --no-index --no-build-isolation <copy>/python
# cmake -DPYTHON=<python3> -DSOURCE=<checkout> -DWORK=<folder> -P install_package.cmake
set(copy ${WORK}/source)
file(REMOVE_RECURSE ${copy} ${WORK}/venv)
file(MAKE_DIRECTORY ${copy}/python)
file(COPY ${SOURCE}/core ${SOURCE}/optimizer DESTINATION ${copy})
file(COPY ${SOURCE}/python/quelb ${SOURCE}/python/src DESTINATION ${copy}/python
  PATTERN __pycache__ EXCLUDE)
file(COPY ${SOURCE}/python/setup.py ${SOURCE}/python/pyproject.toml ${SOURCE}/python/README.md
  DESTINATION ${copy}/python)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${line}")
  endif()
endfunction()

run(${PYTHON} -m venv --system-site-packages ${WORK}/venv)
run(${CMAKE_COMMAND} -E env PIP_DISABLE_PIP_VERSION_CHECK=1 QUELB_BUILD_JOBS=4
  ${WORK}/venv/bin/pip install --no-index --no-build-isolation ${copy}/python)
