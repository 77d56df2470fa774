# Assembles the Octave package and packs it as quelb-<version>.tar.gz:
#
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT_DIR=<dir> -DSTAGE_DIR=<dir>
#         -P package/make_archive.cmake
#
# What goes in follows the checkout: every module whose gateway source
# exists (QUELB, QUELB_read / QUELB_write with the io/ code they are
# built on, the model modules QUELB_train, QUELB_predict, QUELB_model_write
# and QUELB_model_read) with its help file, and every m-file of toolbox/.
cmake_minimum_required(VERSION 3.18)

foreach(var SOURCE_DIR OUTPUT_DIR STAGE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_archive.cmake: -D${var}=... is required")
  endif()
endforeach()
set(src ${SOURCE_DIR})

file(STRINGS ${src}/package/DESCRIPTION version_line REGEX "^Version:")
string(REGEX REPLACE "^Version:[ \t]*" "" version "${version_line}")
if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "make_archive.cmake: no Version: x.y.z in package/DESCRIPTION")
endif()
set(name quelb-${version})
set(root ${STAGE_DIR}/${name})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/inst ${root}/src)

file(COPY ${src}/package/DESCRIPTION DESTINATION ${root})
configure_file(${src}/LICENSE ${root}/COPYING COPYONLY)
configure_file(${src}/package/Makefile ${root}/src/Makefile COPYONLY)

# The modules present in this checkout, each with its help file.
set(modules)
foreach(module QUELB QUELB_read QUELB_write QUELB_train QUELB_predict QUELB_model_write QUELB_model_read)
  if(EXISTS ${src}/gateway/${module}.cpp)
    if(NOT EXISTS ${src}/gateway/${module}.m)
      message(FATAL_ERROR "make_archive.cmake: gateway/${module}.cpp has no help file gateway/${module}.m")
    endif()
    list(APPEND modules ${module})
    file(COPY ${src}/gateway/${module}.m DESTINATION ${root}/inst)
  endif()
endforeach()
if(NOT "QUELB" IN_LIST modules)
  message(FATAL_ERROR "make_archive.cmake: gateway/QUELB.cpp not found under ${src}")
endif()

# Sources: the gateway directory whole (module sources, shared sources,
# headers, the export map), the training core, the optimizer, and the
# io/ code the file modules are built on.
file(GLOB sources
  ${src}/gateway/*.cpp ${src}/gateway/*.h ${src}/gateway/*.map
  ${src}/core/*.cpp ${src}/core/*.h ${src}/core/fast/*.cpp ${src}/core/fast/*.h
  ${src}/optimizer/*.cpp ${src}/optimizer/*.h
  ${src}/io/*.cpp ${src}/io/*.h)
foreach(file ${sources})
  file(RELATIVE_PATH rel ${src} ${file})
  get_filename_component(dir ${rel} DIRECTORY)
  file(COPY ${file} DESTINATION ${root}/src/${dir})
endforeach()

# The m-code functions, with their private helpers.
file(GLOB toolbox ${src}/toolbox/*.m)
file(COPY ${toolbox} ${src}/toolbox/private DESTINATION ${root}/inst)

# INDEX: the functions by category, only those in the archive.
set(index "quelb >> QUELB margin-distribution classifier\n")
string(APPEND index "Training and prediction\n QUELB\n")
foreach(group "Kept models:QUELB_train;QUELB_predict;QUELB_model_write;QUELB_model_read"
              "Cross-validation and parameter search:QUELB_cv;QUELB_grid"
              "Margins:QUELB_margins"
              "Data files:QUELB_read;QUELB_write")
  string(REPLACE ":" ";" parts "${group}")
  list(POP_FRONT parts title)
  set(present)
  foreach(fn ${parts})
    if(EXISTS ${root}/inst/${fn}.m)
      string(APPEND present " ${fn}\n")
    endif()
  endforeach()
  if(present)
    string(APPEND index "${title}\n${present}")
  endif()
endforeach()
file(WRITE ${root}/INDEX "${index}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT_DIR}/${name}.tar.gz --format=gnutar -- ${name}
  WORKING_DIRECTORY ${STAGE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_archive.cmake: packing ${name}.tar.gz failed")
endif()
list(JOIN modules ", " module_list)
message(STATUS "${OUTPUT_DIR}/${name}.tar.gz: modules ${module_list}")
