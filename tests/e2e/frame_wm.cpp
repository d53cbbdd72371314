// A window manager for one test, which frames a window the way openbox does:
// it makes the frame at the root's corner, puts the window in it and configures
// it there, and moves the frame to the window's own place only when told to,
// with no word to the window (its place relative to the root is the one it
// asked for). It writes "ready" once it manages the screen and "framed <id>
// <width>x<height>" for every window it frames; "place <id>" on standard input
// moves that frame ("placed <id>"). Other requests are carried out as asked.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Framed {
  Window frame;
  int x, y;
};

int ignore_errors(Display*, XErrorEvent*) { return 0; }

void frame(Display* d, Window w, std::map<Window, Framed>& framed) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) {
    XMapWindow(d, w);
    return;
  }
  // The frame shares the window's visual, so an ARGB window can go in it.
  XSetWindowAttributes fa{};
  fa.colormap = XCreateColormap(d, DefaultRootWindow(d), a.visual, AllocNone);
  fa.border_pixel = 0;
  fa.background_pixel = 0;
  fa.event_mask = SubstructureRedirectMask | SubstructureNotifyMask;
  Window f = XCreateWindow(d, DefaultRootWindow(d), 0, 0, a.width, a.height, 0, a.depth, InputOutput, a.visual,
                           CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &fa);
  XReparentWindow(d, w, f, 0, 0);
  XMoveResizeWindow(d, w, 0, 0, a.width, a.height);
  XMapWindow(d, w);
  XMapWindow(d, f);
  XSync(d, False);
  framed[w] = {f, a.x, a.y};
  std::printf("framed 0x%lx %dx%d\n", w, a.width, a.height);
  std::fflush(stdout);
}

void place(Display* d, Window w, std::map<Window, Framed>& framed) {
  auto at = framed.find(w);
  if (at == framed.end()) return;
  XMoveWindow(d, at->second.frame, at->second.x, at->second.y);
  XSync(d, False);
  std::printf("placed 0x%lx\n", w);
  std::fflush(stdout);
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, Framed> framed;
  std::string input;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        auto at = framed.find(e.xmaprequest.window);
        if (at == framed.end()) {
          frame(d, e.xmaprequest.window, framed);
        } else {
          XMapWindow(d, e.xmaprequest.window);
          XMapWindow(d, at->second.frame);
        }
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        auto at = framed.find(r.window);
        if (at != framed.end()) {
          // A framed window moves its frame; its size goes to both.
          if (r.value_mask & (CWX | CWY)) XMoveWindow(d, at->second.frame, r.x, r.y);
          XConfigureWindow(d, r.window, r.value_mask & (CWWidth | CWHeight), &c);
          if (r.value_mask & (CWWidth | CWHeight)) XResizeWindow(d, at->second.frame, r.width, r.height);
        } else {
          XConfigureWindow(d, r.window, r.value_mask, &c);
        }
      } else if (e.type == UnmapNotify && e.xunmap.event != DefaultRootWindow(d)) {
        auto at = framed.find(e.xunmap.window);
        if (at != framed.end()) XUnmapWindow(d, at->second.frame);
      }
    }
    XFlush(d);
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      input.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
        std::string line = input.substr(0, end);
        if (line.rfind("place ", 0) == 0) place(d, std::strtoul(line.c_str() + 6, nullptr, 16), framed);
      }
    }
  }
  XCloseDisplay(d);
  return 0;
}
