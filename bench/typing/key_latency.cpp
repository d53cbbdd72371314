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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void send(Display* d, KeyCode code, bool down) {
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  XFlush(d);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// When each key event reached the window, as first read.
class Arrivals {
 public:
  explicit Arrivals(Display* d) : d_(d) {}
  // Reads what has come so far.
  void read() {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == KeyPress || e.type == KeyRelease) seen_.push_back({e.xkey.keycode, e.type, Clock::now()});
    }
  }
  // The time the next press or release of `code` came, waiting for it.
  Clock::time_point take(KeyCode code, int type) {
    for (;;) {
      read();
      for (auto it = seen_.begin(); it != seen_.end(); ++it)
        if (it->code == code && it->type == type) {
          auto at = it->at;
          seen_.erase(it);
          return at;
        }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      if (::poll(&p, 1, 10000) == 0) {
        std::fprintf(stderr, "no key arrived within 10 s\n");
        std::exit(1);
      }
    }
  }

 private:
  struct Seen {
    unsigned code;
    int type;
    Clock::time_point at;
  };
  Display* d_;
  std::vector<Seen> seen_;
};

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

  Arrivals arrivals(d);
  auto late = [](Clock::time_point at, Clock::time_point sent) {
    return ms(at > sent ? at - sent : Clock::duration{});
  };
  for (int i = 0; i < rounds; ++i) {
    send(d, k, true);
    pause(60);
    arrivals.read();  // without a hook the press is here by now
    auto sent = Clock::now();
    send(d, k, false);
    auto pressed = arrivals.take(k, KeyPress);
    auto released = arrivals.take(k, KeyRelease);
    std::printf("tap %.3f\n", late(pressed > sent ? pressed : released, sent));

    send(d, k, true);
    pause(60);
    arrivals.read();
    sent = Clock::now();
    send(d, a, true);
    auto k_arrived = arrivals.take(k, KeyPress);
    auto a_arrived = arrivals.take(a, KeyPress);
    pause(20);
    send(d, k, false);
    pause(20);
    send(d, a, false);
    arrivals.take(k, KeyRelease);
    arrivals.take(a, KeyRelease);
    std::printf("over %.3f %.3f\n", late(k_arrived, sent), late(a_arrived, sent));
    std::fflush(stdout);
    pause(30);
  }
  XCloseDisplay(d);
}
