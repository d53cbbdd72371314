// Times how long keys take to reach a focused window of its own, sent with XTEST:
// for a tap of K, from K's release to K's press arriving (a copy of Kavo that waits
// for K sends the press on only then); for a key typed over a held K, from that
// key's press to K's press and its own arriving. Prints one line per sample:
// "tap <ms>", "over <ms for K> <ms for the key>".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void send(Display* d, KeyCode code, bool down) {
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  XFlush(d);
}

// Waits for the next press or release of `code` on the window; the time it came.
Clock::time_point wait_for(Display* d, KeyCode code, int type) {
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == type && e.xkey.keycode == code) return Clock::now();
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&p, 1, 10000) == 0) {
      std::fprintf(stderr, "no key arrived within 10 s\n");
      std::exit(1);
    }
  }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(d, w);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != MapNotify);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  KeyCode k = XKeysymToKeycode(d, XK_k), a = XKeysymToKeycode(d, XK_a);
  auto pause = [](int n) { std::this_thread::sleep_for(std::chrono::milliseconds(n)); };

  for (int i = 0; i < rounds; ++i) {
    send(d, k, true);
    pause(60);
    auto sent = Clock::now();
    send(d, k, false);
    // Without a hook the press came long before; the release is what arrives now.
    auto pressed = wait_for(d, k, KeyPress);
    auto released = wait_for(d, k, KeyRelease);
    std::printf("tap %.3f\n", ms((pressed > sent ? pressed : released) - sent));

    send(d, k, true);
    pause(60);
    sent = Clock::now();
    send(d, a, true);
    auto k_arrived = wait_for(d, k, KeyPress);
    auto a_arrived = wait_for(d, a, KeyPress);
    pause(20);
    send(d, k, false);
    pause(20);
    send(d, a, false);
    wait_for(d, k, KeyRelease);
    wait_for(d, a, KeyRelease);
    std::printf("over %.3f %.3f\n", ms(k_arrived > sent ? k_arrived - sent : Clock::duration{}), ms(a_arrived - sent));
    std::fflush(stdout);
    pause(30);
  }
  XCloseDisplay(d);
}
