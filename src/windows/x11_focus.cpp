#include "windows/x11_focus.h"

#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "windows/windows.h"

namespace kavo::windows {

namespace {

// A child of the application, so it leaves the event dispatcher with it.
class FocusInFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  using QObject::QObject;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_FOCUS_IN) return false;
    auto* focus = static_cast<xcb_focus_in_event_t*>(message);
    // Qt itself ignores a focus that only follows the pointer.
    if (focus->detail == XCB_NOTIFY_DETAIL_POINTER) return false;
    QPointer<QWidget> w = top_level_with_id(focus->event);
    if (!w) return false;
    // Queued: Qt handles this FocusIn first, and nothing is to mend if it activates.
    QMetaObject::invokeMethod(
        w,
        [w] {
          if (!w || !w->isVisible() || QApplication::activeWindow() == w) return;
          if (QGuiApplication::focusWindow() == w->windowHandle()) QApplication::setActiveWindow(w);
        },
        Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void mend_quick_reactivation() { qApp->installNativeEventFilter(new FocusInFilter(qApp)); }

}  // namespace kavo::windows
