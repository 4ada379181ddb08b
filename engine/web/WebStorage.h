#pragma once
// Saved values in the browser: the data directory lives on Emscripten's IDBFS,
// a file system in memory whose contents the page copies to IndexedDB. The
// page's script mounts it and reads it back before main (engine/web/page).

namespace engine::web {

// The backend's syncFile: a flushed folder (storage flushes the data folder
// after each save has replaced its file) starts a copy to IndexedDB, or marks
// one to follow the copy under way. Files need nothing: they are in memory
// until then. Always 0: whether IndexedDB took the copy is known later, and a
// failure is told on the console.
int syncToBrowserStorage(int fd);

} // namespace engine::web
