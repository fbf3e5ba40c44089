# bench_ini: the cost of one settings read, which every poll tick pays 24 times.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_ini ${CMAKE_SOURCE_DIR}/bench/bench_ini.cpp)
  target_link_libraries(bench_ini PRIVATE telvanor_ini benchmark::benchmark)
endif()
