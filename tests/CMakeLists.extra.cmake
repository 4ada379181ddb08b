# Asset tests decode the generated images and sounds with SDL_image and
# SDL_mixer (hf_engine keeps SDL private), and rerun the generator.
if(TARGET assets_tests)
  pkg_check_modules(HF_ASSETS_TEST_SDL REQUIRED IMPORTED_TARGET sdl2 SDL2_image SDL2_mixer)
  target_link_libraries(assets_tests PRIVATE PkgConfig::HF_ASSETS_TEST_SDL)
  target_compile_definitions(assets_tests PRIVATE
    HF_TEST_ASSETGEN="$<TARGET_FILE:assetgen>" HF_TEST_DEJAVU_DIR="${HF_DEJAVU_DIR}")
  add_dependencies(assets_tests assetgen)
endif()
