// xprobe: what the executable's test needs of an X display, done the way a desktop does it.
//
//   xprobe wait <title> <seconds>     waits for a viewable window with this exact title; prints its
//   id xprobe gone <id> <seconds>        waits until the window is no longer viewable (or gone)
//   xprobe close <id>                 asks the window to close, as a window manager's close button
//   does
//                                     (WM_PROTOCOLS / WM_DELETE_WINDOW client message)
//   xprobe key <id> <keysym>          sends a key press and release (e.g. Return) to the window;
//                                     alt+, ctrl+ and shift+ before the keysym hold those keys
//   xprobe shot <id|root> <file.png>  saves what the screen shows of the window (or all of it)
//
// Exit status 0 on success, 1 on a timeout or failure, 2 on bad usage.

// Qt before Xlib: Xlib's macros (Status, CursorShape...) clash with Qt's names.
#include <QImage>
#include <QString>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;  // windows come and go while we look at them
}

std::string WindowTitle(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return {};
}

bool Viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

void Collect(Display* d, Window w, std::vector<Window>& out) {
    out.push_back(w);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) Collect(d, children[i], out);
    if (children) XFree(children);
}

Window Find(Display* d, const std::string& title) {
    std::vector<Window> all;
    Collect(d, DefaultRootWindow(d), all);
    for (Window w : all)
        if (Viewable(d, w) && WindowTitle(d, w) == title) return w;
    return 0;
}

template <typename Pred>
bool WaitFor(double seconds, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
}

int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

bool Shot(Display* d, Window w, const char* file) {
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(d, root, x, y, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    QImage out(a.width, a.height, QImage::Format_RGB32);
    const int rs = Shift(image->red_mask), gs = Shift(image->green_mask),
              bs = Shift(image->blue_mask);
    for (int row = 0; row < a.height; ++row) {
        for (int col = 0; col < a.width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            out.setPixel(col, row,
                         qRgb((p & image->red_mask) >> rs, (p & image->green_mask) >> gs,
                              (p & image->blue_mask) >> bs));
        }
    }
    XDestroyImage(image);
    return out.save(QString::fromLocal8Bit(file), "PNG");
}

void Close(Display* d, Window w) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

void Key(Display* d, Window w, KeySym sym, unsigned int modifiers) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.subwindow = None;
        e.xkey.time = CurrentTime;
        e.xkey.same_screen = True;
        e.xkey.state = modifiers;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(d);
}

// "alt+ctrl+f": the modifier mask of the prefixes and the keysym after them (NoSymbol when
// one of them is unknown).
KeySym ParseKey(std::string text, unsigned int& modifiers) {
    modifiers = 0;
    for (std::string::size_type plus; (plus = text.find('+')) != std::string::npos && plus > 0;) {
        const std::string name = text.substr(0, plus);
        if (name == "alt")
            modifiers |= Mod1Mask;
        else if (name == "ctrl")
            modifiers |= ControlMask;
        else if (name == "shift")
            modifiers |= ShiftMask;
        else
            return NoSymbol;
        text.erase(0, plus + 1);
    }
    return XStringToKeysym(text.c_str());
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: xprobe wait <title> <s> | gone <id> <s> | close <id> | key <id> [alt+]<keysym>"
        " | shot <id|root> <file.png>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xprobe: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const std::string command = argv[1];
    int status = 0;
    if (command == "wait" && argc == 4) {
        Window found = 0;
        const bool ok = WaitFor(std::atof(argv[3]), [&] { return (found = Find(d, argv[2])); });
        if (ok) std::printf("%lu\n", found);
        status = ok ? 0 : 1;
    } else if (command == "gone" && argc == 4) {
        const Window w = std::strtoul(argv[2], nullptr, 10);
        status = WaitFor(std::atof(argv[3]), [&] { return !Viewable(d, w); }) ? 0 : 1;
    } else if (command == "close" && argc == 3) {
        Close(d, std::strtoul(argv[2], nullptr, 10));
    } else if (command == "key" && argc == 4) {
        unsigned int modifiers = 0;
        const KeySym sym = ParseKey(argv[3], modifiers);
        if (sym == NoSymbol) return Usage();
        Key(d, std::strtoul(argv[2], nullptr, 10), sym, modifiers);
    } else if (command == "shot" && argc == 4) {
        const Window w = std::strcmp(argv[2], "root") == 0 ? DefaultRootWindow(d)
                                                           : std::strtoul(argv[2], nullptr, 10);
        status = Shot(d, w, argv[3]) ? 0 : 1;
    } else {
        status = Usage();
    }
    XCloseDisplay(d);
    return status;
}
