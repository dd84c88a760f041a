# lmn45_draw_pictures(<out-var> FOLDER <folder> NAMES <name>...): the build draws each named
# picture of tools/pictures into <folder>/<name>.png; <out-var> gets the files' paths. The
# program runs on Qt's offscreen platform (no display needed) with the DejaVu fonts.
include_guard(GLOBAL)

set(LMN45_PICTURE_FONTS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)

function(lmn45_draw_pictures out)
  cmake_parse_arguments(A "" "FOLDER" "NAMES" ${ARGN})
  set(files "")
  foreach(name ${A_NAMES})
    list(APPEND files ${A_FOLDER}/${name}.png)
  endforeach()
  set(font_args "")
  foreach(font ${LMN45_PICTURE_FONTS})
    list(APPEND font_args --font ${font})
  endforeach()
  add_custom_command(OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_FOLDER}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/qt_offscreen_lsan.supp
            $<TARGET_FILE:lmn45pictures> ${font_args} ${A_FOLDER} ${A_NAMES}
    DEPENDS lmn45pictures ${LMN45_PICTURE_FONTS}
    COMMENT "Drawing the pictures ${A_NAMES}" VERBATIM)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
