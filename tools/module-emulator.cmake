# module-emulator: the input module on a pseudo-terminal.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(module-emulator ${CMAKE_SOURCE_DIR}/tools/module-emulator.cpp)
  target_link_libraries(module-emulator PRIVATE emulator_loop util)
endif()
