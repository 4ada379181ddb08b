/*
 * Goes past SDL to the X server, using the display connection and window id that SDL itself holds.
 * Every call first asks handleOf for that pair, and each has a fixed answer when there is none.
 * The stubs of a build without X give those same answers, so callers need no condition of their
 * own.
 */
#include "engine/sdl/X11Window.h"

#if HF_WITH_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace engine::sdl::x11 {

#if HF_WITH_X11
namespace {
struct Handle {
    Display* display = nullptr;
    Window window = 0;
};

std::optional<Handle> handleOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this version to know the struct's layout, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return Handle{info.info.x11.display, info.info.x11.window};
}
} // namespace

std::optional<Size> realSize(SDL_Window* window) {
    auto h = handleOf(window);
    if (!h) return std::nullopt;
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, ht = 0, border = 0, depth = 0;
    if (!XGetGeometry(h->display, h->window, &root, &x, &y, &w, &ht, &border, &depth)) return std::nullopt;
    return Size{static_cast<int>(w), static_cast<int>(ht)};
}

bool windowManagerRunning(SDL_Window* window) {
    auto h = handleOf(window);
    if (!h) return true;
    // An EWMH window manager keeps the id of a check window on the root.
    const Atom check = XInternAtom(h->display, "_NET_SUPPORTING_WM_CHECK", True);
    // True above looks the atom up without creating it, so None means that no client has ever
    // named it on this server.
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(h->display, DefaultRootWindow(h->display), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &items, &after, &data);
    // A missing property also returns Success, but with type None and no items, so all three are
    // tested.
    const bool running = rc == Success && type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return running;
}

bool place(SDL_Window* window, int x, int y, int w, int h) {
    auto handle = handleOf(window);
    // X refuses a zero size, and a negative one would turn huge in the unsigned casts below.
    if (!handle || w <= 0 || h <= 0) return false;
    XMoveResizeWindow(handle->display, handle->window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // Sends the buffered request and waits for the server to process it; False keeps the events
    // already queued, which SDL still has to read.
    XSync(handle->display, False);
    return true;
}
#else
std::optional<Size> realSize(SDL_Window*) { return std::nullopt; }
bool windowManagerRunning(SDL_Window*) { return true; }
bool place(SDL_Window*, int, int, int, int) { return false; }
#endif

} // namespace engine::sdl::x11
