# The browser build of holdfast: holdfast.js, holdfast.wasm, and the resources
# in four packages: holdfast.data (what the first screen opens, with the main
# sheet as a QOI twin holding only its frames), preloaded before main; then, fetched
# by the page after the first frame, holdfast-rest (every other file at scale
# 1: the whole sheet, the run's and the 2048's art, the sounds, the music, the
# two system font files cut to Latin) and holdfast-art2, holdfast-art3 (the art
# at that scale, for screens of about twice or three times the content's
# pixels). The page that loads them is engine/web/page/index.html. Included
# from src/CMakeLists.txt under Emscripten.
if(NOT IS_DIRECTORY "${HF_HOST_RES_DIR}")
  message(FATAL_ERROR "HF_HOST_RES_DIR must name the res/ folder of a desktop build")
endif()
set(HF_WEB_FIRST_SCREEN_DUMPS "" CACHE STRING "holdfast --headless dumps of the menu (cmake/web/cut-sheet.mjs)")
if(NOT HF_WEB_FIRST_SCREEN_DUMPS)
  message(FATAL_ERROR "HF_WEB_FIRST_SCREEN_DUMPS must name dumps of the first screen (scripts/build-web makes them)")
endif()
set(HF_WEB_PAGE ${PROJECT_SOURCE_DIR}/engine/web/page)
# The system font's two files, at the paths the game looks for them.
list(GET HF_FALLBACK_FONTS 0 HF_FALLBACK_SANS)
list(GET HF_FALLBACK_FONTS 1 HF_FALLBACK_BOLD)
# What the menu opens in its first seconds (strace of holdfast --headless; the
# browser test fails on any file missing before the rest has come), besides
# the main sheet and the two score fonts' atlases (HF_WEB_CUT), which come as
# QOI twins cut to what the menu draws.
set(HF_WEB_CUT mySheet fonts/best_2 fonts/this_score_1)
set(HF_WEB_CORE mySheet.json fonts/best_2.json fonts/this_score_1.json im_seeing_stars.json particles/star.png)
# The first screen's cut pictures, which the rest replaces (scripts/build-web
# tells the page).
set(replaced "")
foreach(stem ${HF_WEB_CUT})
  string(APPEND replaced "/res/${stem}.qoi\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/first-screen-replaced.txt "${replaced}")
# The pictures are packed again at optipng's level 2 (the same pixels, 5-30 %
# fewer bytes to download), and the two font files cut to the characters a
# Latin text can hold (the game's texts are English and numbers): 32 kB each
# instead of 380 kB, sent.
find_program(HF_OPTIPNG optipng REQUIRED)
find_program(HF_PYFTSUBSET pyftsubset REQUIRED)
find_program(HF_NODE NAMES node nodejs REQUIRED)
set(HF_FILE_PACKAGER ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager)
string(REPLACE ";" "," HF_WEB_CORE_ARG "${HF_WEB_CORE}")
# (After the cut pictures, which the split takes from PACK/cut.)
set(HF_WEB_PACK ${CMAKE_BINARY_DIR}/pack)
# The build with threads takes the packages of the one without (the same
# files), instead of packing them again.
set(HF_WEB_SHARED_PACK "" CACHE PATH "pack/ folder of another browser build whose packages this one uses")
if(HF_WEB_SHARED_PACK)
  set(HF_WEB_PACK ${HF_WEB_SHARED_PACK})
endif()
set(HF_WEB_GLYPHS "U+0020-007E,U+00A0-017F,U+2010-2027,U+2030-203A,U+20AC,U+2122,U+FFFD")
set(packaged)
foreach(p rest art2 art3)
  list(APPEND packaged ${CMAKE_BINARY_DIR}/holdfast-${p}.data ${CMAKE_BINARY_DIR}/holdfast-${p}.js)
endforeach()
set(cut_commands)
foreach(stem ${HF_WEB_CUT})
  list(APPEND cut_commands COMMAND ${HF_NODE} ${PROJECT_SOURCE_DIR}/cmake/web/cut-sheet.mjs ${HF_WEB_PACK}/res/${stem}.png
       ${HF_WEB_PACK}/res/${stem}.json ${HF_WEB_PACK}/cut/${stem}.qoi ${HF_WEB_FIRST_SCREEN_DUMPS})
endforeach()
# Packed again only when what it is made of changed: the desktop build's
# resources (a file added or gone re-runs CMake), the first screen's dumps, and
# the scripts that cut, prune and split.
file(GLOB_RECURSE HF_HOST_RES_FILES CONFIGURE_DEPENDS ${HF_HOST_RES_DIR}/*)
if(NOT HF_WEB_SHARED_PACK)
  add_custom_command(OUTPUT ${HF_WEB_PACK}/stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${HF_WEB_PACK}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${HF_HOST_RES_DIR} ${HF_WEB_PACK}/res
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HF_WEB_PACK}/cut/fonts
    ${cut_commands}
    COMMAND ${CMAKE_COMMAND} -DDIR=${HF_WEB_PACK}/res -DOPTIPNG=${HF_OPTIPNG}
            -P ${PROJECT_SOURCE_DIR}/cmake/WebPackPrune.cmake
    COMMAND ${CMAKE_COMMAND} -DCORE=${HF_WEB_CORE_ARG} -DPACK=${HF_WEB_PACK} -P ${PROJECT_SOURCE_DIR}/cmake/WebPackSplit.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HF_WEB_PACK}/fonts
    # (FFTM, FontForge's time stamps, is dropped: the subsetter cannot cut it and says so.)
    COMMAND ${HF_PYFTSUBSET} ${HF_FALLBACK_SANS} --unicodes=${HF_WEB_GLYPHS} --drop-tables+=FFTM --output-file=${HF_WEB_PACK}/fonts/sans.ttf
    COMMAND ${HF_PYFTSUBSET} ${HF_FALLBACK_BOLD} --unicodes=${HF_WEB_GLYPHS} --drop-tables+=FFTM --output-file=${HF_WEB_PACK}/fonts/bold.ttf
    COMMAND ${HF_FILE_PACKAGER} ${CMAKE_BINARY_DIR}/holdfast-rest.data --preload ${HF_WEB_PACK}/rest/res@/res
            ${HF_WEB_PACK}/fonts/sans.ttf@${HF_FALLBACK_SANS} ${HF_WEB_PACK}/fonts/bold.ttf@${HF_FALLBACK_BOLD}
            --js-output=${CMAKE_BINARY_DIR}/holdfast-rest.js --no-node
    COMMAND ${HF_FILE_PACKAGER} ${CMAKE_BINARY_DIR}/holdfast-art2.data --preload ${HF_WEB_PACK}/art2/res@/res
            --js-output=${CMAKE_BINARY_DIR}/holdfast-art2.js --no-node
    COMMAND ${HF_FILE_PACKAGER} ${CMAKE_BINARY_DIR}/holdfast-art3.data --preload ${HF_WEB_PACK}/art3/res@/res
            --js-output=${CMAKE_BINARY_DIR}/holdfast-art3.js --no-node
    COMMAND ${CMAKE_COMMAND} -E touch ${HF_WEB_PACK}/stamp
    DEPENDS ${HF_HOST_RES_FILES} ${HF_WEB_FIRST_SCREEN_DUMPS} ${PROJECT_SOURCE_DIR}/cmake/web/cut-sheet.mjs
            ${PROJECT_SOURCE_DIR}/cmake/WebPackPrune.cmake ${PROJECT_SOURCE_DIR}/cmake/WebPackSplit.cmake
    BYPRODUCTS ${packaged}
    COMMENT "Packing the resources for the browser")
  add_custom_target(hf_web_pack DEPENDS ${HF_WEB_PACK}/stamp)
  add_dependencies(holdfast hf_web_pack)
endif()
target_link_options(holdfast PRIVATE
  -sFETCH=1 -lidbfs.js -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sENVIRONMENT=web
  -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1 -sFORCE_FILESYSTEM=1
  # The renderer uses no WebGL extension: turning on every one the browser has
  # (the default) is some 30 calls that each wait for the GPU process.
  -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
  # SDL's audio and events call these from its inline JavaScript (the audio
  # context resumes at the first gesture, as browsers require).
  # (By file: their names begin with a dollar sign.)
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${HF_WEB_PAGE}/library-functions.json"
  "SHELL:--pre-js ${HF_WEB_PAGE}/pre.js"
  "SHELL:--js-library ${HF_WEB_PAGE}/library-gl.js"
  "SHELL:--preload-file ${HF_WEB_PACK}/core/res@/res")
# With threads (scripts/build-web builds both): the game's main in a worker
# that owns the canvas (an OffscreenCanvas), the page's thread left to the
# page, its input, file system and audio; holdfast.worker.js starts it. The
# page picks this build where it is cross-origin isolated (shared memory) and
# the canvas can be handed to a worker.
option(HF_WEB_THREADS "build the game to run in a worker (needs -pthread on every source)" OFF)
if(HF_WEB_THREADS)
  target_link_options(holdfast PRIVATE -pthread -sENVIRONMENT=web,worker -sPROXY_TO_PTHREAD=1 -sOFFSCREENCANVAS_SUPPORT=1
    # (Shared memory is reserved whole up to its maximum: kept small for a
    # phone's address space; the game's largest picture is some 12 MB decoded.)
    "-sOFFSCREENCANVASES_TO_PTHREAD=#canvas" -sMAXIMUM_MEMORY=512MB
    # (The runtime's JavaScript checks, at each use of the memory, whether it
    # grew: it uses it little, a file read or a buffer of sound at a time.)
    -Wno-pthreads-mem-growth
    "SHELL:--js-library ${HF_WEB_PAGE}/library-egl-worker.js")
  set_property(TARGET holdfast APPEND PROPERTY LINK_DEPENDS ${HF_WEB_PAGE}/library-egl-worker.js)
endif()
set_property(TARGET holdfast APPEND PROPERTY LINK_DEPENDS ${HF_WEB_PAGE}/pre.js ${HF_WEB_PAGE}/library-gl.js
                                                          ${HF_WEB_PACK}/stamp)
