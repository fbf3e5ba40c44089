# usbip-module: the input module as a USB device, through the kernel's USB/IP host.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(usbip-module ${CMAKE_SOURCE_DIR}/tools/usbip-module.cpp)
  target_link_libraries(usbip-module PRIVATE emulator_loop)
endif()
