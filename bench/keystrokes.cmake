# bench_keystrokes: keys per second into a real X window against xdotool, and
# the latency from the module's reply to the key; on a private Xvfb.
# keysink and the emulator come from tools/ fragments, included after this one.
if(TARGET telvanor_x11 AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(bench_keystrokes ${CMAKE_CURRENT_LIST_DIR}/keystrokes.cpp ${CMAKE_SOURCE_DIR}/tests/x11/Xvfb.cpp)
  target_link_libraries(bench_keystrokes PRIVATE telvanor_keysink)
  target_compile_definitions(bench_keystrokes PRIVATE TELVANOR_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_keystrokes telvanor-send telvanor module-emulator)
endif()
