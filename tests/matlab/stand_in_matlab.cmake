# Builds the MATLAB modules against a stand-in MATLAB tree and checks them.
# cmake -DSOURCE=<checkout> -DWORK=<scratch> -DCXX=<compiler> -DMKOCTFILE=<mkoctfile>
#       -DOCTAVE=<octave-cli command, | between words> -DOCTAVE_MODULES=<dir>
#       -DDATA=<demo/data> -DCHECK=<same_results.m> -P stand_in_matlab.cmake
string(REPLACE "|" ";" octave "${OCTAVE}")
set(modules QUELB QUELB_read QUELB_write QUELB_train QUELB_predict QUELB_model_write QUELB_model_read)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(root ${WORK}/matlab)
file(MAKE_DIRECTORY ${root}/extern/include ${root}/bin/glnxa64 ${WORK}/modules)

# The tree: MATLAB's header names over Octave's mex.h, the libraries
# FindMatlab looks for (empty: the host supplies the symbols), mexext,
# the version.
run("mkoctfile -p INCFLAGS" ${MKOCTFILE} -p INCFLAGS)
string(REGEX MATCH "-I([^ \n]*/octave)( |\n|$)" found "${out}")
if(NOT found)
  message(FATAL_ERROR "no Octave include directory in: ${out}")
endif()
foreach(header mex.h matrix.h)
  file(WRITE ${root}/extern/include/${header} "#include \"${CMAKE_MATCH_1}/mex.h\"\n")
endforeach()
file(WRITE ${WORK}/empty.cpp "")
foreach(lib mex mx mat eng)
  run("building lib${lib}.so" ${CXX} -shared -o ${root}/bin/glnxa64/lib${lib}.so ${WORK}/empty.cpp)
endforeach()
# A runtime's version files (so FindMatlab reads the version, R2017b,
# without running MATLAB), and the API version source that matlab_add_mex
# builds into every module of R2016b and later.
file(WRITE ${root}/appdata/version.xml "<installedProductData displayedString=\"MATLAB Runtime\"/>\n")
file(WRITE ${root}/VersionInfo.xml "<version>9.3.0.713579</version>\n")
file(WRITE ${root}/extern/version/c_mexapi_version.c
  "void mexfilerequiredapiversion(unsigned int *release, unsigned int *api)\n{\n\t*release = 0;\n\t*api = 0;\n}\n")
configure_file(${root}/extern/version/c_mexapi_version.c ${root}/extern/version/cpp_mexapi_version.cpp COPYONLY)
file(WRITE ${WORK}/mexext "#!/bin/sh\necho mexa64\n")
file(COPY ${WORK}/mexext DESTINATION ${root}/bin
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The build: only the MATLAB modules.
run("configure" ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DCMAKE_BUILD_TYPE=Release
  -DQUELB_OCTAVE=OFF -DQUELB_TESTS=OFF -DQUELB_BENCH=OFF -DMatlab_ROOT_DIR=${root})
set(targets)
foreach(module ${modules})
  string(TOLOWER ${module} lower)
  list(APPEND targets --target ${lower}_matlab)
endforeach()
run("build" ${CMAKE_COMMAND} --build ${WORK}/build -j4 ${targets})

# Each module: beside its help file, mexFunction alone exported.
foreach(module ${modules})
  set(built ${WORK}/build/gateway/${module}.mexa64)
  if(NOT EXISTS ${built} OR NOT EXISTS ${WORK}/build/gateway/${module}.m)
    message(FATAL_ERROR "${module}: no ${module}.mexa64 beside ${module}.m")
  endif()
  run("nm ${module}" nm -D --defined-only ${built})
  string(REGEX MATCHALL "[0-9a-f]+ [TDBRWV] [^\n]+" symbols "${out}")
  if(NOT symbols MATCHES "^[0-9a-f]+ T mexFunction@@MEX$")
    message(FATAL_ERROR "${module} exports ${symbols}")
  endif()
  # Octave loads a MEX file by the name .mex.
  configure_file(${built} ${WORK}/modules/${module}.mex COPYONLY)
  configure_file(${WORK}/build/gateway/${module}.m ${WORK}/modules/${module}.m COPYONLY)
endforeach()

# The modules in octave-cli, against the Octave modules.
set(ENV{LD_LIBRARY_PATH} ${root}/bin/glnxa64)
run("the modules in octave-cli" ${octave} ${CHECK} ${WORK}/modules ${OCTAVE_MODULES} ${DATA})
message(STATUS "${out}")
file(REMOVE_RECURSE ${WORK})
