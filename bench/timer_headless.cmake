# bench_timer_headless: how far the poll timer's periods stray on the real
# clock, with the headless host's modal loop.
add_executable(bench_timer_headless ${CMAKE_SOURCE_DIR}/bench/bench_timer_headless.cpp)
target_link_libraries(bench_timer_headless PRIVATE telvanor_core telvanor_headless telvanor_sim)
