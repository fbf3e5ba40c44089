# keysink: the X client that receives the keys in tests and benchmarks.
if(TARGET telvanor_x11)
  add_library(telvanor_keysink STATIC ${CMAKE_SOURCE_DIR}/tools/KeySink.cpp)
  target_link_libraries(telvanor_keysink PUBLIC telvanor_x11 PkgConfig::TELVANOR_XKBCOMMON)
  add_executable(keysink ${CMAKE_SOURCE_DIR}/tools/keysink.cpp)
  target_link_libraries(keysink PRIVATE telvanor_keysink)
endif()
