#include "windows/x11_frames.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "windows/windows.h"

namespace kavo::windows {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A child of the application, so it leaves the event dispatcher with it.
class FrameFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  FrameFilter(xcb_connection_t* connection, QObject* parent) : QObject(parent), connection_(connection) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
      case XCB_REPARENT_NOTIFY:
        on_reparent(*static_cast<xcb_reparent_notify_event_t*>(message));
        break;
      case XCB_CONFIGURE_NOTIFY: {
        auto* configure = static_cast<xcb_configure_notify_event_t*>(message);
        auto at = frames_.find(configure->window);
        if (configure->event == configure->window && at != frames_.end()) tell_place(at->second);
        break;
      }
      case XCB_DESTROY_NOTIFY:
        frames_.erase(static_cast<xcb_destroy_notify_event_t*>(message)->window);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void on_reparent(const xcb_reparent_notify_event_t& event) {
    if (event.event != event.window || !top_level_with_id(event.window)) return;
    std::erase_if(frames_, [&](const auto& entry) { return entry.second == event.window; });
    // A frame is a child of the root; a tray's socket, which an icon is put in, is not.
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, event.parent), nullptr), &std::free);
    if (!tree || event.parent == tree->root || tree->parent != tree->root) return;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, event.parent, XCB_CW_EVENT_MASK, &mask);
    frames_[event.parent] = event.window;
  }

  // What a window manager sends when it moves a window: a ConfigureNotify from
  // the client's side, in root coordinates, which Qt takes as it stands.
  void tell_place(xcb_window_t window) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
    if (!geometry) return;
    Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(connection_,
                                        xcb_translate_coordinates(connection_, window, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!place) return;
    xcb_configure_notify_event_t notify{};
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = window;
    notify.window = window;
    notify.above_sibling = XCB_NONE;
    notify.x = place->dst_x;
    notify.y = place->dst_y;
    notify.width = geometry->width;
    notify.height = geometry->height;
    notify.border_width = geometry->border_width;
    char wire[32] = {};  // every event goes out as 32 bytes
    std::memcpy(wire, &notify, sizeof notify);
    xcb_send_event(connection_, false, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, wire);
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  std::unordered_map<xcb_window_t, xcb_window_t> frames_;  // frame -> the app's window in it
};

}  // namespace

void follow_frame_moves() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  qApp->installNativeEventFilter(new FrameFilter(connection, qApp));
}

}  // namespace kavo::windows
