# The Windows program (included by the top-level CMakeLists.txt when cross-building with
# cmake/mingw-w64-x86_64.cmake): the Win32 backend, the description compiled by lfmc built
# for the build host, and the resources compiled by windres from resources/launcher.rc.
include(ExternalProject)

# lfmc and formcheck run during the build, so they are built for the build host by their own
# small project.
set(HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(HOST_LFMC ${HOST_TOOLS_DIR}/lfmc)
set(HOST_FORMCHECK ${HOST_TOOLS_DIR}/formcheck)
# The address goes through the initial cache, not a command line that the build file's
# quoting would change ($, ;, quotes); a semicolon kept as one value.
string(REPLACE ";" "\\;" host_tools_url "${CONFERENCE_URL}")
ExternalProject_Add(host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${HOST_TOOLS_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/host-tools-project
  CMAKE_ARGS -DLAUNCHER_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
             -DLAUNCHER_WERROR=${LAUNCHER_WERROR}
  CMAKE_CACHE_ARGS "-DCONFERENCE_URL:STRING=${host_tools_url}"
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${HOST_LFMC} ${HOST_FORMCHECK})

# The same catalogue and stream as the Linux build embeds, checked as the Linux build checks it.
launcher_compile_catalogue(${HOST_LFMC})
launcher_compile_description(${HOST_LFMC})
launcher_check_description(${HOST_FORMCHECK})

# The version resource: the window's title (the form's caption in the description), the
# project's version and, when set, the publisher.
set(LAUNCHER_PUBLISHER "" CACHE STRING "The publisher shown in the program's file properties")
if(LAUNCHER_PUBLISHER MATCHES "[\"\n\r]")
  message(FATAL_ERROR "LAUNCHER_PUBLISHER must not hold quotes or line breaks")
endif()
# LAUNCHER_TITLE, where given, is the caption as the built description holds it (scripts/publish
# reads it with lfmc --print); otherwise the description's caption where it is a plain string.
set(LAUNCHER_TITLE "" CACHE STRING "The window's caption, decoded, for the version resource")
set(title "${LAUNCHER_TITLE}")
if(title STREQUAL "")
  file(STRINGS ${CMAKE_SOURCE_DIR}/app/unit1.lfm title_line REGEX "^  Caption = '.*'$"
       LIMIT_COUNT 1 ENCODING UTF-8)
  string(REGEX REPLACE "^  Caption = '(.*)'$" "\\1" title "${title_line}")
  if(title STREQUAL "" OR title MATCHES "[\"']")
    message(FATAL_ERROR "app/unit1.lfm: no plain window caption for the version resource")
  endif()
endif()
# In the resource script's strings a quote is doubled.
string(REPLACE "\"" "\"\"" LAUNCHER_TITLE_RC "${title}")
string(REPLACE "." "," LAUNCHER_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(LAUNCHER_PUBLISHER_VALUES "")
if(NOT LAUNCHER_PUBLISHER STREQUAL "")
  set(LAUNCHER_PUBLISHER_VALUES
      "      VALUE \"CompanyName\", \"${LAUNCHER_PUBLISHER}\"\n      VALUE \"LegalCopyright\", \"© ${LAUNCHER_PUBLISHER}\"\n")
endif()
configure_file(${CMAKE_SOURCE_DIR}/resources/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)

# launcher.rc names TFORM1.bin and version.rc, found in the build directory, the icons made
# from resources/icon.png, and the files of resources/.
set(RESOURCE_OBJECT ${CMAKE_BINARY_DIR}/launcher_rc.o)
add_custom_command(OUTPUT ${RESOURCE_OBJECT}
  COMMAND ${CMAKE_RC_COMPILER} --include-dir ${CMAKE_BINARY_DIR} --include-dir ${ICON_DIR}
          --include-dir ${CMAKE_SOURCE_DIR}/resources
          --input ${CMAKE_SOURCE_DIR}/resources/launcher.rc --output-format coff
          --output ${RESOURCE_OBJECT}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/launcher.rc ${FORM_STREAM} ${FORM_CHECKED}
          ${CMAKE_BINARY_DIR}/version.rc
          ${PROGRAM_ICON} ${WINDOW_ICON}
          ${CMAKE_SOURCE_DIR}/resources/btn_close.png
          ${CMAKE_SOURCE_DIR}/resources/launcher.manifest
  COMMENT "Compiling the resources"
  VERBATIM)

add_library(tk_win32 OBJECT
  toolkit/win32/accessible.cpp
  toolkit/win32/canvas.cpp
  toolkit/win32/files.cpp
  toolkit/win32/open.cpp
  toolkit/win32/platform.cpp
  toolkit/win32/png.cpp
  toolkit/win32/system_dlls.cpp
  toolkit/win32/window.cpp)
target_link_libraries(tk_win32 PUBLIC tk_core)

# A GUI program with the C++ run-time linked in: it imports only KnownDLLs, which Windows takes
# from the system folder alone (uxtheme and oleacc are loaded from there at run time:
# toolkit/win32/system_dlls.h). Marked terminal-server aware, so that Remote Desktop hosts apply
# no compatibility redirection to it.
add_executable(launcher WIN32 app/main.cpp ${RESOURCE_OBJECT})
target_link_libraries(launcher PRIVATE launcher_app tk_win32
  oleaut32 ole32 uuid shell32 gdi32 user32)
# Terminal-server aware; no link time in the header, so that the same sources give the same
# program.
target_link_options(launcher PRIVATE -static -static-libgcc -static-libstdc++ -mwindows
  -Wl,--tsaware -Wl,--no-insert-timestamp)

# Run from swap when started from a removable or a network drive: Windows reads the whole image
# into memory at start, so a start from a CD is one read and the disc may leave the drive while
# the window is open. ld has no option for these two header flags: cmake/pe-flags.py sets them
# and the checksum after the link (scripts/publish again after stripping, which clears them).
# Debian's pefile is the system Python's.
find_program(PEFILE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PEFILE_PYTHON NAMES python3)
if(PEFILE_PYTHON)
  execute_process(COMMAND ${PEFILE_PYTHON} -c "import pefile" RESULT_VARIABLE pefile_missing
                  OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT PEFILE_PYTHON OR pefile_missing)
  message(FATAL_ERROR "python3 with pefile is needed for the program's header flags (package "
                      "python3-pefile; scripts/setup installs it)")
endif()
add_custom_command(TARGET launcher POST_BUILD
  COMMAND ${PEFILE_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pe-flags.py $<TARGET_FILE:launcher>
  VERBATIM)
set_property(TARGET launcher APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/pe-flags.py)

# For the tests under Wine (tests/windows/lookup_and_dlls.sh): the backend's document lookup and
# its loading of uxtheme and oleacc, asked directly.
add_executable(backend_probe tests/windows/backend_probe.cpp)
target_link_libraries(backend_probe PRIVATE tk_win32 oleaut32 ole32 uuid shell32 gdi32 user32)
target_link_options(backend_probe PRIVATE -static -static-libgcc -static-libstdc++ -municode)
