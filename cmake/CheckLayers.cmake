# Fails when a file includes a layer above its own, when game or framework
# code, or a runtime API header, includes a backend library directly, or when
# the runtime or a backend reaches into a backend folder other than its own
# (the runtime goes through the backend table, engine/Backend.h).
# Run as: cmake -DROOT=<source dir> -P CheckLayers.cmake
set(errors "")

# Files matching glob, in subfolders too (RECURSE) or in that folder only (FLAT).
function(check_files_in mode glob forbidden_regex why)
  if(mode STREQUAL "FLAT")
    file(GLOB files ${ROOT}/${glob})
  else()
    file(GLOB_RECURSE files ${ROOT}/${glob})
  endif()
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

function(check_files glob forbidden_regex why)
  check_files_in(RECURSE "${glob}" "${forbidden_regex}" "${why}")
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

set(GAME_INCLUDES "[\"<](code|smallgame|qorb)/|[\"<](mySheet|physicsSheet|sheet_phsics|StartUp)\\.h")
set(BACKEND_INCLUDES "<(SDL|SDL_[a-z]+|box2d/|curl/|nlohmann/|fontconfig/|openssl/|httplib|sqlite3)")

check_files("engine/*.h" "${GAME_INCLUDES}|[\"<]vokLib/" "runtime includes an upper layer")
check_files("engine/*.cpp" "${GAME_INCLUDES}|[\"<]vokLib/" "runtime includes an upper layer")
check_files("src/vokLib/*" "${GAME_INCLUDES}" "framework includes the game")
# The mini-game sits below the run game: only the scene list and the start-up
# tie the two together.
check_files("src/smallgame/*" "[\"<](code|qorb)/|[\"<](mySheet|physicsSheet|sheet_phsics|StartUp)\\.h"
  "mini-game includes the run game")
file(GLOB_RECURSE run_game_sources ${ROOT}/src/code/*.h ${ROOT}/src/code/*.cpp ${ROOT}/src/qorb/*.h ${ROOT}/src/qorb/*.cpp)
list(REMOVE_ITEM run_game_sources ${ROOT}/src/code/Scenes.cpp)
foreach(f ${run_game_sources})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]smallgame/")
  foreach(line ${lines})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    string(APPEND errors "${rel}: ${line}  (only code/Scenes.cpp registers the mini-game)\n")
  endforeach()
endforeach()
check_files("src/*.h" "${BACKEND_INCLUDES}" "game uses a backend library directly")
check_files("src/*.cpp" "${BACKEND_INCLUDES}" "game uses a backend library directly")
check_files("src/*.h" "[\"<]engine/(sdl|headless|box2d|curl|web)/" "game uses a backend directly")
check_files("src/*.cpp" "[\"<]engine/(sdl|headless|box2d|curl|web)/" "game uses a backend directly")
# Only the entry point picks a backend from the table.
file(GLOB_RECURSE game_sources ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
list(REMOVE_ITEM game_sources ${ROOT}/src/main.cpp)
foreach(f ${game_sources})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include.*engine/backends/")
  foreach(line ${lines})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    string(APPEND errors "${rel}: ${line}  (only src/main.cpp picks a backend)\n")
  endforeach()
endforeach()

# The backend boundary. The runtime (engine/*.h, engine/*.cpp) reaches a device
# only through the backend table; each backend folder is one library that uses
# the runtime and, for the headless and the browser ones, SDL (the software
# renderer; the canvas); only the table (engine/backends) names them all.
set(BACKEND_FOLDERS "[\"<]engine/(sdl|headless|box2d|curl|web|backends)/")
check_files_in(FLAT "engine/*.cpp" "${BACKEND_FOLDERS}" "runtime reaches into a backend")
check_files_in(FLAT "engine/*.h" "${BACKEND_FOLDERS}" "runtime reaches into a backend")
check_files_in(FLAT "engine/*.cpp" "<(SDL|SDL_[a-z]+|box2d/|curl/|fontconfig/)" "runtime uses a device library")
check_files("engine/sdl/*" "[\"<]engine/(headless|box2d|curl|web|backends)/" "backend reaches into another backend")
check_files("engine/box2d/*" "[\"<]engine/(sdl|headless|curl|web|backends)/" "backend reaches into another backend")
check_files("engine/curl/*" "[\"<]engine/(sdl|headless|box2d|web|backends)/" "backend reaches into another backend")
check_files("engine/headless/*" "[\"<]engine/(box2d|curl|web|backends)/" "backend reaches into another backend")
check_files("engine/web/*" "[\"<]engine/(headless|box2d|curl|backends)/" "backend reaches into another backend")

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
