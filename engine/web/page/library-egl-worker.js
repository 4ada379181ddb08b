// With threads the game runs in a worker that owns the canvas (an
// OffscreenCanvas, Module.canvas there): its WebGL context has to be made and
// used in that worker. The runtime's EGL sends every call to the page's own
// thread instead, where the canvas is only a placeholder; here EGL runs in the
// thread that calls it.
for (var name in LibraryManager.library) {
  if (/^egl.*__proxy$/.test(name)) LibraryManager.library[name] = null; // (not proxied)
}
