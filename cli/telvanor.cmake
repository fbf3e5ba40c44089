# The launcher. Each backend folder that was built adds its library, which
# brings its records for the lists in cli/Backends.cpp.
# The Qt host is no library of the launcher's: it is the module telvanor-qt.so,
# loaded only when a window is shown.
add_library(telvanor_cli STATIC
  ${CMAKE_SOURCE_DIR}/cli/Options.cpp
  ${CMAKE_SOURCE_DIR}/cli/ProfileCommands.cpp
  ${CMAKE_SOURCE_DIR}/cli/RunningLock.cpp
  ${CMAKE_SOURCE_DIR}/cli/Backends.cpp
  ${CMAKE_SOURCE_DIR}/cli/HeadlessUi.cpp
  ${CMAKE_SOURCE_DIR}/cli/ConsoleView.cpp
  ${CMAKE_SOURCE_DIR}/cli/UiModule.cpp
  ${CMAKE_SOURCE_DIR}/cli/Signals.cpp
  ${CMAKE_SOURCE_DIR}/cli/Utf8.cpp)
target_link_libraries(telvanor_cli PUBLIC telvanor_core telvanor_headless telvanor_sim telvanor_ini ${CMAKE_DL_LIBS})
target_compile_definitions(telvanor_cli PRIVATE TELVANOR_HAVE_LIVE_VIEW)
if(NOT WIN32)
  # The console's live view draws through curses (Windows: the console's VT mode).
  set(CURSES_NEED_NCURSES TRUE)
  find_package(Curses REQUIRED)
  target_include_directories(telvanor_cli PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(telvanor_cli PUBLIC ${CURSES_LIBRARIES})
endif()
foreach(backend x11 uinput tty ftdi win32)
  if(TARGET telvanor_${backend})
    target_link_libraries(telvanor_cli PUBLIC telvanor_${backend})
  endif()
endforeach()
if(TARGET telvanor_qt_objects)
  # The Qt host's record (cli/UiModule.h) loads the module.
  target_compile_definitions(telvanor_cli PUBLIC TELVANOR_HAVE_QT)
endif()

add_executable(telvanor ${CMAKE_SOURCE_DIR}/cli/telvanor.cpp)
target_link_libraries(telvanor PRIVATE telvanor_cli)

if(TARGET telvanor_qt_objects)
  # The module binds to the framework and services of the program that loads
  # it, so the program exports them, all of them: the module may need parts
  # the program itself never calls.
  set_target_properties(telvanor PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(telvanor PRIVATE
    "LINKER:--whole-archive" "$<TARGET_FILE:telvanor_platform>" "LINKER:--no-whole-archive")
  add_library(telvanor-qt MODULE ${CMAKE_SOURCE_DIR}/cli/QtModule.cpp $<TARGET_OBJECTS:telvanor_qt_objects>)
  set_target_properties(telvanor-qt PROPERTIES PREFIX "")
  target_link_libraries(telvanor-qt PRIVATE telvanor_qt_deps)
  add_dependencies(telvanor telvanor-qt)
  install(TARGETS telvanor-qt LIBRARY DESTINATION lib/telvanor)
endif()
install(TARGETS telvanor)
