# Decompresses IN into OUT with gzip: cmake -DIN=... -DOUT=... -P gunzip.cmake
find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
  message(FATAL_ERROR "gzip is missing (it is in scripts/packages.txt; run scripts/install-deps.sh)")
endif()
execute_process(COMMAND ${GZIP_PROGRAM} -dc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot decompress ${IN}")
endif()
