# The Windows programs' resources (icon, version record, manifest). The icon
# is written at build time from the application's own icon data by a small
# generator built with the build machine's compiler.
if(NOT WIN32 OR NOT TARGET telvanor OR NOT TARGET telvanor-send)
  return()
endif()
enable_language(RC)

find_program(TELVANOR_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH)
if(NOT TELVANOR_HOST_CXX)
  message(FATAL_ERROR "A compiler for the build machine (c++) is needed to write the Windows icon")
endif()
set(TELVANOR_ICON ${CMAKE_BINARY_DIR}/telvanor.ico)
set(TELVANOR_ICON_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/win32/make-icon.cpp
  ${CMAKE_SOURCE_DIR}/platform/win32/IconBits.cpp
  ${CMAKE_SOURCE_DIR}/app/Resources.cpp
  ${CMAKE_SOURCE_DIR}/platform/DialogTemplate.cpp)
add_custom_command(
  OUTPUT ${TELVANOR_ICON}
  COMMAND ${TELVANOR_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR} ${TELVANOR_ICON_SOURCES}
          -o ${CMAKE_BINARY_DIR}/make-icon-host
  COMMAND ${CMAKE_BINARY_DIR}/make-icon-host ${TELVANOR_ICON}
  DEPENDS ${TELVANOR_ICON_SOURCES} ${CMAKE_SOURCE_DIR}/platform/win32/IconBits.h ${CMAKE_SOURCE_DIR}/app/Resources.h
  COMMENT "Writing the application icon"
  VERBATIM)

foreach(program telvanor telvanor-send)
  set(TELVANOR_RC_NAME ${program})
  set(TELVANOR_RC_ICON ${TELVANOR_ICON})
  set(TELVANOR_RC_MANIFEST ${CMAKE_SOURCE_DIR}/platform/win32/telvanor.manifest)
  if(program STREQUAL "telvanor")
    set(TELVANOR_RC_DESCRIPTION "Telvanor keyboard emulator")
  else()
    set(TELVANOR_RC_DESCRIPTION "Telvanor key script sender")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/platform/win32/telvanor.rc.in ${CMAKE_BINARY_DIR}/${program}.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/${program}.rc PROPERTIES
    OBJECT_DEPENDS "${TELVANOR_ICON};${CMAKE_SOURCE_DIR}/platform/win32/telvanor.manifest")
  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/${program}.rc)
endforeach()

# The dialog program is a GUI program: started from Explorer it shows no
# console window; from a command prompt it writes to that console (see
# platform/win32/Console.cpp).
set_target_properties(telvanor PROPERTIES WIN32_EXECUTABLE ON)

# The console's Ctrl+C, Ctrl+Break and close events in place of signals.
target_sources(telvanor_cli PRIVATE ${CMAKE_SOURCE_DIR}/cli/SignalsWin32.cpp)
# telvanor-send builds its own backend lists: the Windows keyboard and
# desktop records, from the Windows backends' library.
target_sources(telvanor-send PRIVATE ${CMAKE_SOURCE_DIR}/cli/SignalsWin32.cpp)
target_link_libraries(telvanor-send PRIVATE telvanor_win32)

# Benchmarks that measure Linux processes and files are not built for Windows.
foreach(linux_only bench_poll)
  if(TARGET ${linux_only})
    set_target_properties(${linux_only} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endforeach()
