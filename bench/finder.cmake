# bench_finder: what the target gate costs per gated key, on a fake desktop and
# on a private Xvfb with a window manager.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_finder ${CMAKE_CURRENT_LIST_DIR}/finder.cpp)
  target_link_libraries(bench_finder PRIVATE telvanor_core telvanor_sim benchmark::benchmark)
  if(TARGET telvanor_x11)
    target_link_libraries(bench_finder PRIVATE telvanor_x11)
    target_compile_definitions(bench_finder PRIVATE TELVANOR_HAVE_X11)
  endif()
endif()
