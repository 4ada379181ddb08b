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
  // SDL's renderer compiles all its shaders as it starts, asking after each
  // whether it compiled: each question waits for the GPU process to compile
  // it (25-115 ms for them all here, on software GL). Its shaders are its
  // own, in the GLSL that WebGL takes; one that failed would fail the link of
  // its program, which SDL asks about and reports, so the compile status is
  // answered without asking and the compiles run while the game sets up.
  glGetShaderiv__deps: ['$GL'],
  glGetShaderiv: function (shader, pname, p) {
    if (!p) return;
    if (pname == 0x8B81 /* COMPILE_STATUS */) {
      HEAP32[p >> 2] = 1;
    } else if (pname == 0x8B84 /* INFO_LOG_LENGTH */) {
      var log = GLctx.getShaderInfoLog(GL.shaders[shader]);
      HEAP32[p >> 2] = log ? log.length + 1 : 0;
    } else {
      HEAP32[p >> 2] = GLctx.getShaderParameter(GL.shaders[shader], pname);
    }
  },
  emscripten_glGetShaderiv__deps: ['glGetShaderiv'],
  emscripten_glGetShaderiv: function (shader, pname, p) { _glGetShaderiv(shader, pname, p); },
});
