# bench_pointer: a channel moving the pointer of a private Xvfb: the time from
# the module's reply to the motion at the server, motion steps a second and
# their jitter, and telvanor's CPU while it moves.
if(TARGET telvanor_x11 AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(bench_pointer ${CMAKE_CURRENT_LIST_DIR}/pointer.cpp ${CMAKE_SOURCE_DIR}/tests/x11/Xvfb.cpp)
  target_link_libraries(bench_pointer PRIVATE telvanor_x11)
  target_compile_definitions(bench_pointer PRIVATE TELVANOR_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_pointer telvanor module-emulator)
endif()
