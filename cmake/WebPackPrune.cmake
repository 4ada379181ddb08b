# Drops from the browser's copy of res/ (DIR) what the browser build never opens,
# and packs its pictures tighter (OPTIPNG).
file(GLOB_RECURSE twins ${DIR}/*.qoi)
if(twins)
  file(REMOVE ${twins})
endif()
# The icons are the desktop's, the promotion pictures the service's.
file(REMOVE_RECURSE ${DIR}/icons ${DIR}/promo)

# The same pixels in fewer bytes.
file(GLOB_RECURSE pictures ${DIR}/*.png)
foreach(picture ${pictures})
  execute_process(COMMAND ${OPTIPNG} -quiet -o2 ${picture} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "optipng failed on ${picture}")
  endif()
endforeach()
