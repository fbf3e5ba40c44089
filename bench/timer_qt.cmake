# bench_timer_qt: the poll timer's period on the Qt host, offscreen, beside a
# bare QTimer; the same bench as bench_timer_headless.
if(TARGET telvanor_qt)
  add_executable(bench_timer_qt ${CMAKE_SOURCE_DIR}/bench/bench_timer.cpp)
  target_link_libraries(bench_timer_qt PRIVATE telvanor_qt telvanor_core telvanor_sim telvanor_ini)
  target_compile_definitions(bench_timer_qt PRIVATE TELVANOR_TIMER_HOST_QT)
endif()
