// WebGL calls that the renderer makes in a form that does not wait for the GPU.
mergeInto(LibraryManager.library, {
  // SDL asks, each time it draws into a texture, whether the texture's
  // framebuffer is complete: a question that waits for the GPU to finish all
  // drawn so far (on a phone's GPU and on software GL alike, the largest part
  // of a frame that makes new scaled copies). A WebGL 1 framebuffer whose one
  // attachment is an RGBA texture, the only kind SDL attaches, is complete;
  // a texture that could not be made fails earlier, when SDL creates it.
  glCheckFramebufferStatus: function (target) { return 0x8CD5; /* FRAMEBUFFER_COMPLETE */ },
  emscripten_glCheckFramebufferStatus: function (target) { return 0x8CD5; },
});
