/*
 * The FreeType modules of the browser build: the game opens TrueType files
 * only (the system font's two files) and draws them anti-aliased, so the
 * other font formats' drivers, the monochrome and distance-field renderers
 * and the PostScript hinters are left out of the module the page downloads.
 * scripts/build-web-deps puts this file where FreeType's own list would be.
 */
FT_USE_MODULE(FT_Module_Class, autofit_module_class)
FT_USE_MODULE(FT_Driver_ClassRec, tt_driver_class)
FT_USE_MODULE(FT_Module_Class, psnames_module_class)
FT_USE_MODULE(FT_Module_Class, sfnt_module_class)
FT_USE_MODULE(FT_Renderer_Class, ft_smooth_renderer_class)

/* EOF */
