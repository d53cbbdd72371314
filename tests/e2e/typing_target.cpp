// "Another program" for the typing tests: a focused X window that writes every
// key event it receives to standard output ("down <keysym> <text in hex>",
// "up <keysym>"), and answers commands on standard input: "focus" takes the
// focus back ("focused"), "grabbed" tells whether another client grabs K
// ("grabbed yes|no").
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int last_error = Success;
int record_error(Display*, XErrorEvent* e) {
  last_error = e->error_code;
  return 0;
}

bool k_grabbed_by_another(Display* d) {
  KeyCode k = XKeysymToKeycode(d, XK_k);
  Window root = DefaultRootWindow(d);
  last_error = Success;
  auto previous = XSetErrorHandler(record_error);
  XGrabKey(d, k, 0, root, False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  bool taken = last_error == BadAccess;
  if (!taken) XUngrabKey(d, k, 0, root);
  XSync(d, False);
  XSetErrorHandler(previous);
  return taken;
}

void focus(Display* d, Window w) {
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
}

void report(const XKeyEvent& key) {
  char text[16] = {};
  KeySym sym = NoSymbol;
  int n = XLookupString(const_cast<XKeyEvent*>(&key), text, sizeof text - 1, &sym, nullptr);
  const char* name = XKeysymToString(sym);
  if (key.type == KeyRelease) {
    std::printf("up %s\n", name ? name : "?");
  } else {
    std::string hex;
    for (int i = 0; i < n; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(text[i]));
      hex += b;
    }
    std::printf("down %s %s\n", name ? name : "?", hex.empty() ? "-" : hex.c_str());
  }
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 120, 0, 0, 0xffffff);
  XStoreName(d, w, "kavo-typing-target");
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(d, w);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != MapNotify);
  focus(d, w);
  std::printf("ready %lu\n", w);
  std::fflush(stdout);

  std::string line;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(d)) {
      XNextEvent(d, &e);
      if (e.type == KeyPress || e.type == KeyRelease) report(e.xkey);
    }
    std::fflush(stdout);
    if (::poll(fds, 2, -1) < 0) return 1;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[256];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) return 0;  // the test ended
      line.append(buf, n);
      for (size_t nl; (nl = line.find('\n')) != std::string::npos; line.erase(0, nl + 1)) {
        std::string command = line.substr(0, nl);
        if (command == "focus") {
          focus(d, w);
          std::printf("focused\n");
        } else if (command == "grabbed") {
          std::printf("grabbed %s\n", k_grabbed_by_another(d) ? "yes" : "no");
        }
      }
      std::fflush(stdout);
    }
  }
}
