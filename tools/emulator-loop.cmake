# The module emulators' shared options, usage text and command loop.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_library(emulator_loop STATIC ${CMAKE_SOURCE_DIR}/tools/EmulatorLoop.cpp)
endif()
