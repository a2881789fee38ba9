# Builds the page with Vite, compresses every built file with the brotli tool
# and writes the embedded table mq::embedded::frontend_files. Script mode:
#   cmake -DSOURCE=<frontend> -DWORK=<build/frontend> -DBROTLI=<brotli> -DOUT=<file.cpp>
#         -P frontend_build.cmake
# WORK must hold node_modules (npm ci); the source folder is only read.
execute_process(
  COMMAND ${WORK}/node_modules/.bin/vite build ${SOURCE}
          --outDir ${WORK}/dist --emptyOutDir --logLevel warn
  RESULT_VARIABLE vite_result)
if(NOT vite_result EQUAL 0)
  message(FATAL_ERROR "vite build failed (${vite_result})")
endif()

file(REMOVE_RECURSE ${WORK}/compressed)
file(GLOB_RECURSE built RELATIVE ${WORK}/dist ${WORK}/dist/*)
list(SORT built)
set(FILES "")
foreach(rel IN LISTS built)
  get_filename_component(dir ${WORK}/compressed/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(
    COMMAND ${BROTLI} --best --force --output=${WORK}/compressed/${rel} ${WORK}/dist/${rel}
    RESULT_VARIABLE brotli_result)
  if(NOT brotli_result EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${rel} (${brotli_result})")
  endif()
  list(APPEND FILES ${WORK}/compressed/${rel})
endforeach()

set(SYMBOL frontend_files)
set(BASE ${WORK}/compressed)
include(${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)
