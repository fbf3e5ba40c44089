# bench_timer_headless: how far the poll timer's periods stray on the real
# clock, with the headless host's modal loop (bench_timer.cpp, one per host).
add_executable(bench_timer_headless ${CMAKE_SOURCE_DIR}/bench/bench_timer.cpp)
target_link_libraries(bench_timer_headless PRIVATE telvanor_core telvanor_headless telvanor_sim)
