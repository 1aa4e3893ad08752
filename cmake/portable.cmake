# The portable part of the program, built alike by the top-level project and by the host tools
# of the Windows build (cmake/host-tools): the toolkit core and the contents window, and
# formcheck, which checks the description against TForm1 on the tests' display-less backend.
# LAUNCHER_SOURCE_DIR names the source tree; CONFERENCE_URL the address of the last tile.

# The streamed description: tree, binary reader and writer, text form.
add_library(tk_stream STATIC
  ${LAUNCHER_SOURCE_DIR}/toolkit/numbers.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/stream.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/textform.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/utf.cpp)
target_include_directories(tk_stream PUBLIC ${LAUNCHER_SOURCE_DIR})

# The portable toolkit core: no platform header below this line's sources.
add_library(tk_core STATIC
  ${LAUNCHER_SOURCE_DIR}/toolkit/classes.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/colors.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/controls.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/desktop.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/forms.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/graphics.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/loader.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/picture_cache.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/resources.cpp)
target_link_libraries(tk_core PUBLIC tk_stream)

configure_file(${LAUNCHER_SOURCE_DIR}/app/conference.h.in
               ${CMAKE_BINARY_DIR}/generated/app/conference.h @ONLY)
include(${LAUNCHER_SOURCE_DIR}/cmake/catalogue.cmake)
add_library(launcher_app STATIC ${LAUNCHER_SOURCE_DIR}/app/unit1.cpp)
target_include_directories(launcher_app PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(launcher_app PUBLIC tk_core)

# formcheck, for the build host only.
macro(launcher_add_formcheck)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FORMCHECK_PNG REQUIRED IMPORTED_TARGET libpng)
  add_executable(formcheck ${LAUNCHER_SOURCE_DIR}/tools/formcheck.cpp
    ${LAUNCHER_SOURCE_DIR}/tools/page.cpp
    ${LAUNCHER_SOURCE_DIR}/tests/unit/fake_platform.cpp ${LAUNCHER_SOURCE_DIR}/toolkit/x11/png.cpp)
  target_link_libraries(formcheck PRIVATE launcher_app PkgConfig::FORMCHECK_PNG)
endmacro()
