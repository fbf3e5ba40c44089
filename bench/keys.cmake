# bench_keys: compile-and-play cost of the keystroke engine.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_keys ${CMAKE_CURRENT_LIST_DIR}/keys.cpp)
  target_link_libraries(bench_keys PRIVATE telvanor_core telvanor_sim benchmark::benchmark)
endif()
