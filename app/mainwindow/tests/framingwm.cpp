// framingwm: a small reparenting window manager for tests on a virtual X display. It frames
// every top-level window that asks to be mapped under a title bar of kTitleHeight pixels, the
// way desktop window managers do: only after the window was shown, so the program learns of
// its frame a little later (the frame's extents in _NET_FRAME_EXTENTS, the new position in a
// synthetic ConfigureNotify). Size and position requests of framed windows are applied to the
// window and its frame.
//
//   framingwm        runs until killed; prints "ready" on its standard output once it manages
//                    the screen. Exit status 1 when the display cannot be opened or another
//                    window manager runs.

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <cstdio>
#include <map>

namespace {

constexpr int kTitleHeight = 24;

bool g_otherManager = false;

int OnStartError(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) g_otherManager = true;
    return 0;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;  // windows come and go while we manage them
}

struct Manager {
    Display* d = nullptr;
    Window root = 0;
    Atom frameExtents = 0;
    std::map<Window, Window> frames;  // client -> frame

    void TellGeometry(Window client) {
        // ICCCM: a window manager that moved a window without resizing it sends the window a
        // ConfigureNotify with its position in root coordinates.
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(d, client, root, 0, 0, &x, &y, &child);
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, client, &a)) return;
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.display = d;
        e.xconfigure.event = client;
        e.xconfigure.window = client;
        e.xconfigure.x = x;
        e.xconfigure.y = y;
        e.xconfigure.width = a.width;
        e.xconfigure.height = a.height;
        e.xconfigure.border_width = 0;
        e.xconfigure.above = None;
        e.xconfigure.override_redirect = False;
        XSendEvent(d, client, False, StructureNotifyMask, &e);
    }

    void Frame(Window client) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, client, &a)) return;
        const Window frame = XCreateSimpleWindow(d, root, a.x, a.y, unsigned(a.width),
                                                 unsigned(a.height + kTitleHeight), 0, 0, 0x3050a0);
        XSelectInput(d, frame, SubstructureRedirectMask | SubstructureNotifyMask);
        XAddToSaveSet(d, client);
        XReparentWindow(d, client, frame, 0, kTitleHeight);
        frames[client] = frame;
        XMapWindow(d, frame);
        XMapWindow(d, client);
        const long extents[4] = {0, 0, kTitleHeight, 0};  // left, right, top, bottom
        XChangeProperty(d, client, frameExtents, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extents), 4);
        TellGeometry(client);
    }

    void Configure(const XConfigureRequestEvent& r) {
        const auto f = frames.find(r.window);
        if (f == frames.end()) {
            XWindowChanges c{};
            c.x = r.x;
            c.y = r.y;
            c.width = r.width;
            c.height = r.height;
            c.border_width = r.border_width;
            c.sibling = r.above;
            c.stack_mode = r.detail;
            XConfigureWindow(d, r.window, unsigned(r.value_mask), &c);
            return;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, r.window, &a)) return;
        const int width = (r.value_mask & CWWidth) ? r.width : a.width;
        const int height = (r.value_mask & CWHeight) ? r.height : a.height;
        XResizeWindow(d, r.window, unsigned(width), unsigned(height));
        XResizeWindow(d, f->second, unsigned(width), unsigned(height + kTitleHeight));
        if (r.value_mask & (CWX | CWY)) {
            XWindowAttributes fa;
            if (XGetWindowAttributes(d, f->second, &fa))
                XMoveWindow(d, f->second, (r.value_mask & CWX) ? r.x : fa.x,
                            (r.value_mask & CWY) ? r.y : fa.y);
        }
        TellGeometry(r.window);
    }

    void Forget(Window client, bool destroyed) {
        const auto f = frames.find(client);
        if (f == frames.end()) return;
        if (destroyed) {
            XDestroyWindow(d, f->second);
            frames.erase(f);
        } else {
            XUnmapWindow(d, f->second);
        }
    }
};

}  // namespace

int main() {
    Manager m;
    m.d = XOpenDisplay(nullptr);
    if (!m.d) {
        std::fprintf(stderr, "framingwm: no display\n");
        return 1;
    }
    m.root = DefaultRootWindow(m.d);
    XSetErrorHandler(OnStartError);
    XSelectInput(m.d, m.root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(m.d, False);
    if (g_otherManager) {
        std::fprintf(stderr, "framingwm: another window manager runs\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);

    // What a desktop window manager announces: it supports frame extents, and it is there.
    m.frameExtents = XInternAtom(m.d, "_NET_FRAME_EXTENTS", False);
    const Atom supported = XInternAtom(m.d, "_NET_SUPPORTED", False);
    const Atom check = XInternAtom(m.d, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom wmName = XInternAtom(m.d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m.d, "UTF8_STRING", False);
    const Window checkWindow = XCreateSimpleWindow(m.d, m.root, -1, -1, 1, 1, 0, 0, 0);
    const Atom names[] = {m.frameExtents, check, wmName};
    XChangeProperty(m.d, m.root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(names), 3);
    for (const Window w : {m.root, checkWindow})
        XChangeProperty(m.d, w, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    XChangeProperty(m.d, checkWindow, wmName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("framingwm"), 9);
    XSync(m.d, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent e;
        XNextEvent(m.d, &e);
        switch (e.type) {
            case MapRequest:
                if (m.frames.count(e.xmaprequest.window)) {
                    XMapWindow(m.d, m.frames[e.xmaprequest.window]);
                    XMapWindow(m.d, e.xmaprequest.window);
                } else {
                    m.Frame(e.xmaprequest.window);
                }
                break;
            case ConfigureRequest:
                m.Configure(e.xconfigurerequest);
                break;
            case UnmapNotify:
                // The unmap that reparenting causes comes with the root as its event window.
                if (e.xunmap.event != m.root) m.Forget(e.xunmap.window, false);
                break;
            case DestroyNotify:
                m.Forget(e.xdestroywindow.window, true);
                break;
            default:
                break;
        }
        XFlush(m.d);
    }
}
