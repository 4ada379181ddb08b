cmake_minimum_required(VERSION 3.21)
# Splits the browser's res/ (PACK/res, pruned) into the packages the page
# loads: core/ (the files the first screen opens, CORE (separated by commas),
# and the cut pictures, PACK/cut/*.qoi, as QOI twins), rest/ (every other file
# at scale 1, the cut pictures' PNGs included; fetched right after the first
# frame) and art2/, art3/ (the art at that scale,
# fetched after rest/ on screens that draw it).
string(REPLACE "," ";" CORE "${CORE}")
foreach(p core rest art2 art3)
  file(REMOVE_RECURSE ${PACK}/${p})
  file(MAKE_DIRECTORY ${PACK}/${p}/res)
endforeach()
file(GLOB_RECURSE files RELATIVE ${PACK}/res ${PACK}/res/*)
foreach(f ${files})
  if(f MATCHES "@([23])x")
    set(to art${CMAKE_MATCH_1})
  elseif(f IN_LIST CORE)
    set(to core)
  else()
    set(to rest)
  endif()
  get_filename_component(dir ${PACK}/${to}/res/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${PACK}/res/${f} ${PACK}/${to}/res/${f})
endforeach()
file(COPY ${PACK}/cut/ DESTINATION ${PACK}/core/res)
foreach(f ${CORE})
  if(NOT EXISTS ${PACK}/core/res/${f})
    message(FATAL_ERROR "the first screen's ${f} is not in res/")
  endif()
endforeach()
