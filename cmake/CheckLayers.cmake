# Fails when a file includes a layer above its own, or when game or framework
# code, or a runtime API header, includes a backend library directly.
# Run as: cmake -DROOT=<source dir> -P CheckLayers.cmake
set(errors "")

function(check_files glob forbidden_regex why)
  file(GLOB_RECURSE files ${ROOT}/${glob})
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "${forbidden_regex}")
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(APPEND errors "${rel}: ${line}  (${why})\n")
      endif()
    endforeach()
  endforeach()
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

set(GAME_INCLUDES "[\"<](code|smallgame|qorb)/|[\"<](mySheet|physicsSheet|sheet_phsics|StartUp)\\.h")
set(BACKEND_INCLUDES "<(SDL|SDL_[a-z]+|box2d/|curl/|nlohmann/|fontconfig/|openssl/|httplib|sqlite3)")

check_files("engine/*.h" "${GAME_INCLUDES}|[\"<]vokLib/" "runtime includes an upper layer")
check_files("engine/*.cpp" "${GAME_INCLUDES}|[\"<]vokLib/" "runtime includes an upper layer")
check_files("src/vokLib/*" "${GAME_INCLUDES}" "framework includes the game")
check_files("src/*.h" "${BACKEND_INCLUDES}" "game uses a backend library directly")
check_files("src/*.cpp" "${BACKEND_INCLUDES}" "game uses a backend library directly")
check_files("src/*.h" "[\"<]engine/(sdl|headless)/" "game uses a backend directly")
check_files("src/*.cpp" "[\"<]engine/(sdl|headless)/" "game uses a backend directly")

# Runtime API headers (engine/*.h, not the backend folders) include only the
# standard library and each other.
file(GLOB api_headers ${ROOT}/engine/*.h)
foreach(f ${api_headers})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    if(NOT line MATCHES "\"engine/[A-Za-z0-9_]+\\.h\"")
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND errors "${rel}: ${line}  (runtime API header includes a non-API header)\n")
    endif()
  endforeach()
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line ${lines})
    if(line MATCHES "${BACKEND_INCLUDES}")
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(APPEND errors "${rel}: ${line}  (runtime API header includes a backend library)\n")
    endif()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Layering violations:\n${errors}")
endif()
message(STATUS "layers: ok")
