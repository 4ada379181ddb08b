# The browser build of holdfast: holdfast.js, holdfast.wasm, and holdfast.data
# with the resources and the two system font files (cut to Latin), preloaded
# before main;
# the page that loads them is engine/web/page/index.html. Included from
# src/CMakeLists.txt under Emscripten.
if(NOT IS_DIRECTORY "${HF_HOST_RES_DIR}")
  message(FATAL_ERROR "HF_HOST_RES_DIR must name the res/ folder of a desktop build")
endif()
set(HF_WEB_PAGE ${PROJECT_SOURCE_DIR}/engine/web/page)
# The system font's two files, at the paths the game looks for them.
list(GET HF_FALLBACK_FONTS 0 HF_FALLBACK_SANS)
list(GET HF_FALLBACK_FONTS 1 HF_FALLBACK_BOLD)
# The resources the game opens: the pictures, catalogues, fonts and sounds.
# Not their QOI twins (faster to decode, but larger to download than the
# PNGs they copy), nor the desktop's icons.
# The pictures are packed again at optipng's level 2 (the same pixels, 5-30 %
# fewer bytes to download), and the two font files cut to the characters a
# Latin text can hold (the game's texts are English and numbers): 32 kB each
# instead of 380 kB, sent.
find_program(HF_OPTIPNG optipng REQUIRED)
find_program(HF_PYFTSUBSET pyftsubset REQUIRED)
set(HF_WEB_PACK ${CMAKE_BINARY_DIR}/pack)
set(HF_WEB_GLYPHS "U+0020-007E,U+00A0-017F,U+2010-2027,U+2030-203A,U+20AC,U+2122,U+FFFD")
add_custom_target(hf_web_pack
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${HF_WEB_PACK}/res ${HF_WEB_PACK}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${HF_HOST_RES_DIR} ${HF_WEB_PACK}/res
  COMMAND ${CMAKE_COMMAND} -DDIR=${HF_WEB_PACK}/res -DOPTIPNG=${HF_OPTIPNG}
          -P ${PROJECT_SOURCE_DIR}/cmake/WebPackPrune.cmake
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HF_WEB_PACK}/fonts
  COMMAND ${HF_PYFTSUBSET} ${HF_FALLBACK_SANS} --unicodes=${HF_WEB_GLYPHS} --output-file=${HF_WEB_PACK}/fonts/sans.ttf
  COMMAND ${HF_PYFTSUBSET} ${HF_FALLBACK_BOLD} --unicodes=${HF_WEB_GLYPHS} --output-file=${HF_WEB_PACK}/fonts/bold.ttf
  COMMAND ${CMAKE_COMMAND} -E touch ${HF_WEB_PACK}/stamp
  COMMENT "Packing the resources for the browser")
add_dependencies(holdfast hf_web_pack)
target_link_options(holdfast PRIVATE
  -sFETCH=1 -lidbfs.js -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sENVIRONMENT=web
  -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1
  # SDL's audio and events call these from its inline JavaScript (the audio
  # context resumes at the first gesture, as browsers require).
  # (By file: their names begin with a dollar sign.)
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${HF_WEB_PAGE}/library-functions.json"
  "SHELL:--pre-js ${HF_WEB_PAGE}/pre.js"
  "SHELL:--preload-file ${HF_WEB_PACK}/res@/res"
  "SHELL:--preload-file ${HF_WEB_PACK}/fonts/sans.ttf@${HF_FALLBACK_SANS}"
  "SHELL:--preload-file ${HF_WEB_PACK}/fonts/bold.ttf@${HF_FALLBACK_BOLD}")
set_property(TARGET holdfast APPEND PROPERTY LINK_DEPENDS ${HF_WEB_PAGE}/pre.js ${HF_WEB_PACK}/stamp)
