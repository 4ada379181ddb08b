# Drops from the browser's copy of res/ (DIR) what the browser build never opens,
# and packs its pictures tighter (OPTIPNG).
# QOI twins of PNGs go (larger to send than the PNG they copy); the art at
# scales 2 and 3 stays (fetched after the first frame, on screens that want
# it), scale 4 goes (no phone asks for it; scale 3 is drawn instead).
file(GLOB_RECURSE qois ${DIR}/*.qoi)
foreach(qoi ${qois})
  string(REGEX REPLACE "\\.qoi$" ".png" png "${qoi}")
  if(EXISTS "${png}" OR qoi MATCHES "@4x")
    file(REMOVE "${qoi}")
  endif()
endforeach()
file(GLOB_RECURSE all LIST_DIRECTORIES true ${DIR}/*)
foreach(f ${all})
  if(f MATCHES "@4x$" AND IS_DIRECTORY "${f}")
    file(REMOVE_RECURSE "${f}")
  endif()
endforeach()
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
