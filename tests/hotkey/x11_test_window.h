/*
 * Opens its own X connection, maps a small window and gives it the input focus, so that key events
 * which no grab takes land in its queue. Nothing reads that queue until typed() drains it, turning
 * presses into text and counting releases. Both totals build up over the object's life, so
 * releases() reflects only what typed() has already read. Check ok() first, since typed() needs
 * the connection.
 */
#pragma once
// A focused X window that records the characters it is typed, standing in for
// "the program the user is in".
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>

namespace kavo::testing {

class X11TestWindow {
 public:
  explicit X11TestWindow(const std::string& display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent e;
    // X refuses focus to a window that is not viewable, so the map must have happened first.
    do XNextEvent(display_, &e);
    while (e.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~X11TestWindow() {
    if (display_) XCloseDisplay(display_);
  }
  X11TestWindow(const X11TestWindow&) = delete;
  X11TestWindow& operator=(const X11TestWindow&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Key presses as text, read for `wait` or until `expect` characters arrived.
  std::string typed(std::chrono::milliseconds wait, size_t expect = SIZE_MAX) {
    auto until = std::chrono::steady_clock::now() + wait;
    // Text kept from earlier calls counts towards `expect`, so a later call may return at once.
    while (std::chrono::steady_clock::now() < until && text_.size() < expect) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == KeyPress) {
          char buf[8] = {};
          KeySym sym;
          int n = XLookupString(&e.xkey, buf, sizeof buf - 1, &sym, nullptr);
          text_.append(buf, n);
        }
        if (e.type == KeyRelease) ++releases_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text_;
  }
  int releases() const { return releases_; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  std::string text_;
  int releases_ = 0;
};

}  // namespace kavo::testing
