# The portable part of the program, built alike by the top-level project and by the host tools
# of the Windows build (cmake/host-tools): the toolkit core and the contents window, and
# formcheck, which checks the description against TForm1 on the display-less backend.
# LAUNCHER_SOURCE_DIR names the source tree; CONFERENCE_URL the address of the last tile.

# The streamed description: tree, binary reader and writer, text form.
add_library(tk_stream STATIC
  ${LAUNCHER_SOURCE_DIR}/toolkit/numbers.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/stream.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/textform.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/utf.cpp)
target_include_directories(tk_stream PUBLIC ${LAUNCHER_SOURCE_DIR})

# The file formats of the pictures, the icons and the glyphs (toolkit/formats): no platform
# header, shared by the core, the backends and the tools. Their libpng decoder
# (png_decoder.cpp) is compiled into the backends that decode with libpng.
add_library(tk_formats STATIC
  ${LAUNCHER_SOURCE_DIR}/toolkit/formats/glyphs.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/formats/ico.cpp
  ${LAUNCHER_SOURCE_DIR}/toolkit/formats/png.cpp)
target_link_libraries(tk_formats PUBLIC tk_stream)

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
target_link_libraries(tk_core PUBLIC tk_formats)

configure_file(${LAUNCHER_SOURCE_DIR}/app/conference.h.in
               ${CMAKE_BINARY_DIR}/generated/app/conference.h @ONLY)
add_library(launcher_app STATIC ${LAUNCHER_SOURCE_DIR}/app/unit1.cpp)
target_include_directories(launcher_app PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(launcher_app PUBLIC tk_core)

# lfmc, the description and catalogue compiler, for the build host only; it rewrites pictures
# with libpng and zlib (tools/png_rows.h).
macro(launcher_add_lfmc)
  find_package(PkgConfig REQUIRED)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(LFMC_PNG REQUIRED IMPORTED_TARGET libpng)
  add_executable(lfmc ${LAUNCHER_SOURCE_DIR}/tools/lfmc.cpp
    ${LAUNCHER_SOURCE_DIR}/tools/catalogue.cpp ${LAUNCHER_SOURCE_DIR}/tools/png_rows.cpp)
  target_link_libraries(lfmc PRIVATE tk_stream PkgConfig::LFMC_PNG ZLIB::ZLIB)
endmacro()

# formcheck, for the build host only, on the display-less backend (toolkit/headless): object
# files, since the core calls into it.
macro(launcher_add_formcheck)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FORMCHECK_PNG REQUIRED IMPORTED_TARGET libpng)
  add_library(tk_headless OBJECT
    ${LAUNCHER_SOURCE_DIR}/toolkit/headless/canvas.cpp
    ${LAUNCHER_SOURCE_DIR}/toolkit/headless/platform.cpp
    ${LAUNCHER_SOURCE_DIR}/toolkit/formats/png_decoder.cpp)
  target_link_libraries(tk_headless PUBLIC tk_core PkgConfig::FORMCHECK_PNG)
  add_executable(formcheck ${LAUNCHER_SOURCE_DIR}/tools/formcheck.cpp
    ${LAUNCHER_SOURCE_DIR}/tools/page.cpp)
  target_link_libraries(formcheck PRIVATE launcher_app tk_headless)
endmacro()

# The catalogue, compiled by LFMC (a target or a path) from app/catalogue.tsv into the
# generated app/catalogue.inc that app/unit1.cpp includes; a fault fails the build with one line
# that names the file's line.
macro(launcher_compile_catalogue lfmc)
  set(CATALOGUE_INC ${CMAKE_BINARY_DIR}/generated/app/catalogue.inc)
  # Its document names follow the collection's rules (scripts/lib/names.py), so that a name
  # no reader's system can open fails the build, not the publishing.
  find_program(NAMES_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(NAMES_PYTHON NAMES python3 REQUIRED)
  add_custom_command(OUTPUT ${CATALOGUE_INC}
    COMMAND ${NAMES_PYTHON} -B scripts/lib/names.py --catalogue app/catalogue.tsv
    COMMAND ${lfmc} --catalogue app/catalogue.tsv ${CATALOGUE_INC}
    DEPENDS ${lfmc} ${LAUNCHER_SOURCE_DIR}/app/catalogue.tsv
            ${LAUNCHER_SOURCE_DIR}/scripts/lib/names.py
    WORKING_DIRECTORY ${LAUNCHER_SOURCE_DIR}
    COMMENT "Compiling the catalogue")
  target_sources(launcher_app PRIVATE ${CATALOGUE_INC})
endmacro()

# The icon files, made in ICON_DIR from the one picture resources/icon.png by
# tools/make-icons.py (Pillow and icotool): PROGRAM_ICON (launcher.ico, 16 to 256: the Windows
# program's MAINICON) and WINDOW_ICON (window.ico, 16 to 48: WINDOWICON, the window's icons,
# the description's Icon.Data and the Linux program's MAINICON; small, since start-up reads
# and decodes it). A
# picture that is not a square PNG of at least 256 x 256 pixels fails the build with one line.
macro(launcher_make_icons)
  find_program(ICON_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(ICON_PYTHON NAMES python3)
  find_program(ICOTOOL icotool)
  if(ICON_PYTHON)
    execute_process(COMMAND ${ICON_PYTHON} -c "import PIL" RESULT_VARIABLE pil_missing
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT ICON_PYTHON OR pil_missing OR NOT ICOTOOL)
    message(FATAL_ERROR "python3 with Pillow and icotool are needed for the icons (packages "
                        "python3-pil and icoutils; scripts/setup installs them)")
  endif()
  set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
  set(PROGRAM_ICON ${ICON_DIR}/launcher.ico)
  set(WINDOW_ICON ${ICON_DIR}/window.ico)
  add_custom_command(OUTPUT ${PROGRAM_ICON} ${WINDOW_ICON}
    COMMAND ${ICON_PYTHON} tools/make-icons.py resources/icon.png ${ICON_DIR}
    DEPENDS ${LAUNCHER_SOURCE_DIR}/tools/make-icons.py ${LAUNCHER_SOURCE_DIR}/resources/icon.png
    WORKING_DIRECTORY ${LAUNCHER_SOURCE_DIR}
    COMMENT "Making the icons from resources/icon.png"
    VERBATIM)
  # For the users in other folders (tests/fuzz's seeds).
  add_custom_target(icons DEPENDS ${PROGRAM_ICON} ${WINDOW_ICON})
endmacro()

# The description, compiled by LFMC (a target or a path) into FORM_STREAM, with FORM_MAP: where
# the stream's parts stand in app/unit1.lfm, for formcheck's messages. A reference that
# app/ does not hold is looked for among the made icons (ico('window.ico')).
macro(launcher_compile_description lfmc)
  launcher_make_icons()
  set(FORM_STREAM ${CMAKE_BINARY_DIR}/TFORM1.bin)
  set(FORM_MAP ${CMAKE_BINARY_DIR}/TFORM1.map)
  add_custom_command(OUTPUT ${FORM_STREAM} ${FORM_MAP}
    COMMAND ${lfmc} app/unit1.lfm ${FORM_STREAM} --map ${FORM_MAP} --include-dir ${ICON_DIR}
    DEPENDS ${lfmc} ${CMAKE_SOURCE_DIR}/app/unit1.lfm
            ${CMAKE_SOURCE_DIR}/resources/cover.png ${WINDOW_ICON}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Compiling the window description")
endmacro()

# The description must fit TForm1: FORMCHECK (a target or a path) builds the window from it as
# start-up does, on the display-less backend, and paints it once; a fault fails the build
# with one line. It clicks every tile and writes what they open (the catalogue of
# app/catalogue.tsv as the program really uses it): CATALOGUE (catalogue.json), DOCUMENTS
# (documents.txt, that the demo collection is made from), PAGE_DIR (index.html and the cover,
# that publishing puts on the medium) and GLYPH_LIST (the fonts and characters the captions are
# drawn in, for tools/glyphs). FORM_CHECKED stands for the check having passed.
macro(launcher_check_description formcheck)
  set(FORM_CHECKED ${CMAKE_BINARY_DIR}/TFORM1.checked)
  set(CATALOGUE ${CMAKE_BINARY_DIR}/catalogue.json)
  set(DOCUMENTS ${CMAKE_BINARY_DIR}/documents.txt)
  set(PAGE_DIR ${CMAKE_BINARY_DIR}/page)
  set(GLYPH_LIST ${CMAKE_BINARY_DIR}/glyphs.txt)
  add_custom_command(OUTPUT ${FORM_CHECKED} ${CATALOGUE} ${DOCUMENTS} ${PAGE_DIR}/index.html
                     ${PAGE_DIR}/cover.png ${GLYPH_LIST}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PAGE_DIR}
    COMMAND ${formcheck} ${FORM_STREAM} --map ${FORM_MAP} --catalogue ${CATALOGUE}
            --documents ${DOCUMENTS} --page ${PAGE_DIR} --glyphs ${GLYPH_LIST}
            BTN_CLOSE=${CMAKE_SOURCE_DIR}/resources/btn_close.png
    COMMAND ${CMAKE_COMMAND} -E touch ${FORM_CHECKED}
    DEPENDS ${formcheck} ${FORM_STREAM} ${FORM_MAP} ${CMAKE_SOURCE_DIR}/resources/btn_close.png
    COMMENT "Checking the window description against TForm1")
endmacro()
