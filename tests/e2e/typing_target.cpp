// "Another program" for the typing tests: a focused X window that writes every
// key event it receives to standard output ("down <keysym> <text in hex>",
// "up <keysym>"), every key the keyboards send as the X server stamped it
// ("raw down|up <keysym> <server time>"), and answers commands on standard
// input: "focus" takes the focus back ("focused"), "grabbed" tells whether
// another client grabs K ("grabbed yes|no"). "unfocused" says that another
// window took the focus.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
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

// The keys as the keyboards sent them, whoever grabs them: what the user typed, with
// the X server's times, which are what any program's idea of a hold rests on.
int watch_raw_keys(Display* d) {
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success)
    return -1;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllDevices, sizeof bits, bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  return opcode;
}

void report_raw(Display* d, XEvent& e, int opcode) {
  if (e.xcookie.extension != opcode || !XGetEventData(d, &e.xcookie)) return;
  auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
  // Each key comes from its keyboard and again from the master; the keyboard's copy counts.
  if (raw->deviceid == raw->sourceid) {
    const char* name = XKeysymToString(XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0));
    std::printf("raw %s %s %lu\n", e.xcookie.evtype == XI_RawKeyPress ? "down" : "up", name ? name : "?", raw->time);
  }
  XFreeEventData(d, &e.xcookie);
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int xi = watch_raw_keys(d);
  if (xi < 0) {
    std::fprintf(stderr, "the X server has no XInput 2.2\n");
    return 1;
  }
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 120, 0, 0, 0xffffff);
  XStoreName(d, w, "kavo-typing-target");
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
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
      if (e.type == GenericEvent) report_raw(d, e, xi);
      // Not the focus a key grab borrows, nor one moving inside this window.
      if (e.type == FocusOut && (e.xfocus.mode == NotifyNormal || e.xfocus.mode == NotifyWhileGrabbed) &&
          e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer)
        std::printf("unfocused\n");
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
