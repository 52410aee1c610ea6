// A small X11 helper for the end-to-end test:
//   x11probe title WINDOW      prints the window's title (UTF-8)
//   x11probe geometry WINDOW   prints "x y width height" of its inside, in
//                              root coordinates
//   x11probe close WINDOW      asks the window to close, as a window
//                              manager's close box does (WM_DELETE_WINDOW)
//   x11probe icons WINDOW      prints the sizes its icon is published in
//                              (_NET_WM_ICON), as "16x16 32x32 ..."
//   x11probe kind WINDOW       prints "popup" for a window that bypasses the
//                              window manager (override-redirect: a menu, a
//                              completion list), "window" for any other
// WINDOW is a decimal or 0x-prefixed window id. Exit status 1 on failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A window property of the given type, read whole; freed when it goes.
struct Property {
    unsigned char* data = nullptr;
    unsigned long count = 0;  // items: bytes, or CARDINALs held as longs

    Property(Display* display, Window window, const char* name, Atom type) {
        Atom actualType;
        int format;
        unsigned long after;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 0x7FFFFFFF,
                               False, type, &actualType, &format, &count, &after,
                               &data) != Success)
            data = nullptr;
    }
    ~Property() {
        if (data) XFree(data);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
};

int title(Display* display, Window window) {
    const Property name(display, window, "_NET_WM_NAME",
                        XInternAtom(display, "UTF8_STRING", False));
    if (!name.data) return 1;
    std::printf("%.*s\n", static_cast<int>(name.count), reinterpret_cast<const char*>(name.data));
    return 0;
}

int geometry(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    int x, y;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    std::printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
    return 0;
}

int close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
    XFlush(display);
    return 0;
}

int kind(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    std::printf("%s\n", attributes.override_redirect ? "popup" : "window");
    return 0;
}

// _NET_WM_ICON holds one image after another: width, height, then
// width * height pixels, each a CARDINAL (a long on the client side).
int icons(Display* display, Window window) {
    const Property icon(display, window, "_NET_WM_ICON", XA_CARDINAL);
    if (!icon.data) return 1;
    const auto* values = reinterpret_cast<const unsigned long*>(icon.data);
    std::string sizes;
    for (unsigned long at = 0; at + 2 <= icon.count; at += 2 + values[at] * values[at + 1]) {
        if (!sizes.empty()) sizes += ' ';
        sizes += std::to_string(values[at]);
        sizes += 'x';
        sizes += std::to_string(values[at + 1]);
    }
    std::printf("%s\n", sizes.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11probe title|geometry|close|icons|kind WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11probe: cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const std::string command = argv[1];
    int status = 2;
    if (command == "title") status = title(display, window);
    else if (command == "geometry") status = geometry(display, window);
    else if (command == "close") status = close(display, window);
    else if (command == "icons") status = icons(display, window);
    else if (command == "kind") status = kind(display, window);
    XCloseDisplay(display);
    return status;
}
