# bench_timer_win32: the poll timer's period on the Windows dialog host (run
# under Wine by tools/bench-windows.sh); the same bench as bench_timer_headless.
if(TARGET telvanor_win32)
  add_executable(bench_timer_win32 ${CMAKE_SOURCE_DIR}/bench/bench_timer.cpp)
  target_link_libraries(bench_timer_win32 PRIVATE telvanor_win32 telvanor_core telvanor_sim)
  target_compile_definitions(bench_timer_win32 PRIVATE TELVANOR_TIMER_HOST_WIN32)
endif()
