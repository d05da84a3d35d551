# Compresses IN into OUT the way Debian ships documentation: best
# compression, no name or time stamp inside. cmake -DIN=... -DOUT=... -P gzip.cmake
find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
  message(FATAL_ERROR "gzip is missing (it is in scripts/packages.txt; run scripts/install-deps.sh)")
endif()
execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot compress ${IN}")
endif()
