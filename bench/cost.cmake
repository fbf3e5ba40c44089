# bench_cost: what running all day costs (share of a core at 100 and 10
# readings a second, with and without the window; wake-ups while stopped).
if(TARGET telvanor_x11 AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(bench_cost ${CMAKE_CURRENT_LIST_DIR}/cost.cpp ${CMAKE_SOURCE_DIR}/tests/x11/Xvfb.cpp)
  target_link_libraries(bench_cost PRIVATE telvanor_x11)
  target_compile_definitions(bench_cost PRIVATE TELVANOR_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_cost telvanor)
endif()
