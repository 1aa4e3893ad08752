# The X11 program's libraries, as the target launcher_x11_libs.
#
# With LAUNCHER_STATIC_LIBS (the default, except in sanitized builds) Xrender is linked in from
# its archive, with the C++ run-time: the program then loads only the X11 client libraries and
# the C library at its start, which starts it sooner and leaves it nothing else to need on a
# reader's system. libpng is the system's, loaded at the first picture
# (toolkit/x11/system_png.cpp). Their copyright notices, as Debian ships them, go into
# Libraries-LICENSE.txt for the medium (target libraries_license). Off, the program uses the
# system's shared libraries.
if(LAUNCHER_SANITIZE)
  set(static_default OFF)
else()
  set(static_default ON)
endif()
option(LAUNCHER_STATIC_LIBS "Link Xrender and the C++ run-time in" ${static_default})

pkg_check_modules(X11DEPS REQUIRED IMPORTED_TARGET x11 xrender)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

add_library(launcher_x11_libs INTERFACE)
set(LIBRARIES_LICENSE ${CMAKE_BINARY_DIR}/Libraries-LICENSE.txt)
if(NOT LAUNCHER_STATIC_LIBS)
  target_link_libraries(launcher_x11_libs INTERFACE PkgConfig::X11DEPS)
  add_custom_target(libraries_license)
  return()
endif()

pkg_check_modules(X11STATIC REQUIRED x11 xrender)
# What every X11 desktop has, taken from the system.
set(system_libraries X11 xcb Xau Xdmcp pthread m dl rt c bsd md)
set(archives)
set(shared)
foreach(library IN LISTS X11STATIC_STATIC_LIBRARIES)
  if(library IN_LIST system_libraries)
    list(APPEND shared ${library})
    continue()
  endif()
  find_library(LAUNCHER_ARCHIVE_${library} NAMES lib${library}.a
               HINTS ${X11STATIC_STATIC_LIBRARY_DIRS})
  if(NOT LAUNCHER_ARCHIVE_${library})
    message(FATAL_ERROR "lib${library}.a is missing: install its development package "
                        "(scripts/setup), or configure with -DLAUNCHER_STATIC_LIBS=OFF")
  endif()
  list(APPEND archives ${LAUNCHER_ARCHIVE_${library}})
endforeach()
list(REMOVE_DUPLICATES archives)
list(REMOVE_DUPLICATES shared)
target_include_directories(launcher_x11_libs SYSTEM INTERFACE ${X11STATIC_INCLUDE_DIRS})
target_compile_options(launcher_x11_libs INTERFACE ${X11STATIC_CFLAGS_OTHER})
# A group, since the archives call each other in both directions.
target_link_libraries(launcher_x11_libs INTERFACE
  -Wl,--start-group ${archives} -Wl,--end-group ${shared})
target_link_options(launcher_x11_libs INTERFACE -static-libstdc++ -static-libgcc)

# The notices: each archive's Debian package, once, with its copyright file.
set(packages)
foreach(archive IN LISTS archives)
  get_filename_component(real ${archive} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE status
                  ERROR_QUIET)
  if(NOT status EQUAL 0 AND NOT real STREQUAL archive)
    execute_process(COMMAND dpkg-query -S ${archive} OUTPUT_VARIABLE owner RESULT_VARIABLE status
                    ERROR_QUIET)
  endif()
  string(REGEX MATCH "^[^:, ]+" package "${owner}")
  if(NOT status EQUAL 0 OR package STREQUAL "" OR
     NOT EXISTS /usr/share/doc/${package}/copyright)
    message(FATAL_ERROR "no Debian package with a copyright file owns ${archive}")
  endif()
  list(APPEND packages ${package})
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)
set(copyrights)
foreach(package IN LISTS packages)
  list(APPEND copyrights /usr/share/doc/${package}/copyright)
endforeach()
add_custom_command(OUTPUT ${LIBRARIES_LICENSE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${LIBRARIES_LICENSE} "-DPACKAGES=${packages}"
          -P ${CMAKE_SOURCE_DIR}/cmake/notices.cmake
  DEPENDS ${copyrights} ${CMAKE_SOURCE_DIR}/cmake/notices.cmake
  COMMENT "Collecting the linked-in libraries' licences"
  VERBATIM)
add_custom_target(libraries_license ALL DEPENDS ${LIBRARIES_LICENSE})
