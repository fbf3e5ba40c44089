# bench_plot: what drawing the plot costs in the Qt host, and its memory after a long run.
if(TARGET telvanor_qt)
  add_executable(bench_plot ${CMAKE_SOURCE_DIR}/bench/bench_plot.cpp)
  target_link_libraries(bench_plot PRIVATE telvanor_qt telvanor_core)
endif()
