# bench_timer_qt: how closely the Qt host keeps the poll timer's period.
if(TARGET telvanor_qt)
  add_executable(bench_timer_qt ${CMAKE_SOURCE_DIR}/bench/bench_timer_qt.cpp)
  target_link_libraries(bench_timer_qt PRIVATE telvanor_qt telvanor_core telvanor_sim telvanor_ini)
endif()
