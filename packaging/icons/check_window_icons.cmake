# Fails when a window icon in the source tree is not the one the icon
# drawers draw now.
#
#   cmake -DDRAWN=a.h;b.h -DSOURCES=a_src.h;b_src.h -P check_window_icons.cmake
foreach(drawn source IN ZIP_LISTS DRAWN SOURCES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${drawn} ${source}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(SEND_ERROR "${source} is not the icon drawn in ${drawn}: "
      "cmake --build BUILD --target update_window_icons")
  endif()
endforeach()
