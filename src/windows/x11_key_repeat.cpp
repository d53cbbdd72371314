// Qt 6.4 on X11 tells an auto-repeat from a real release and press by finding the
// press already in its queue when it handles the release; its reader thread has
// often not queued it yet, and the page then gets keyup and a fresh keydown at
// every repeat (a held K starts a recording and stops it again). With detectable
// auto-repeat the server sends a held key's repeats as presses alone, and the
// filter here marks every press of a key that is still down as a repeat.
#include "windows/x11_key_repeat.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <unordered_map>

#include "host/log.h"

namespace kavo::windows {

namespace {

class KeyRepeatFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        return on_press(receiver, static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) down_.erase(key->nativeScanCode());
        return false;
      }
      case QEvent::ApplicationStateChange:
        // The releases of keys let go in another program's window never come here.
        if (qGuiApp->applicationState() != Qt::ApplicationActive) down_.clear();
        return false;
      default:
        return false;
    }
  }

 private:
  bool on_press(QObject* receiver, QKeyEvent* key) {
    // Only the keyboard's own keys: events made up inside the app carry no scan code.
    if (key->isAutoRepeat() || key->nativeScanCode() == 0) return false;
    auto [at, fresh] = down_.try_emplace(key->nativeScanCode(), key->timestamp());
    // The same press again: Qt hands one event on from the window to the widget inside.
    if (fresh || at->second == key->timestamp()) return false;
    QKeyEvent repeat(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), true, key->count(), key->device());
    repeat.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(receiver, &repeat);
    key->setAccepted(repeat.isAccepted());
    return true;
  }

  std::unordered_map<quint32, quint64> down_;  // native scan code -> time of the press that began the hold
};

}  // namespace

}  // namespace kavo::windows

// Xlib's macros (KeyPress, Bool, None) break the Qt code above, so it comes last.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
// clang-format on

namespace kavo::windows {

void mark_key_repeats() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  if (!supported) {
    log::get("kavo::windows")
        ->warn("the X server cannot send key repeats without releases; held keys may repeat as presses");
    return;
  }
  qGuiApp->installEventFilter(new KeyRepeatFilter(qGuiApp));
}

}  // namespace kavo::windows
