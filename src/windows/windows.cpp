/*
 * Builds the mascot and chat windows and keeps the two together through event filters. A mascot
 * move saves its position and carries a visible chat along by the stored offset; a chat move that
 * the app did not just make itself updates that offset. The time stamp in ChatPlacement tells the
 * two kinds apart, so it is set before the app moves the chat. Creation puts ChatPlacement into
 * the app state before either window exists, and the show and follow paths read it from there.
 * Menu clicks leave as ids and are acted on in the menu handler.
 */
#include "windows/windows.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "host/log.h"
#include "host/qt/web_window.h"
#include "hotkey/hook_driver.h"
#include "hotkey/summon.h"
#include "windows/chat_placement.h"
#include "windows/x11_focus.h"
#include "windows/x11_frames.h"
#include "windows/x11_key_repeat.h"

namespace kavo::windows {

namespace {

auto logger() { return log::get("kavo::windows"); }

// The window dressing both windows share: frameless, see-through, on top, out
// of the taskbar, fixed size.
void dress(host::WebWindow* w, int width, int height) {
  // Changing window flags hides a widget that is already showing, so the dressing comes before the
  // first show.
  w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
  w->setAttribute(Qt::WA_TranslucentBackground);
  w->setAttribute(Qt::WA_ShowWithoutActivating, false);
  w->setAutoFillBackground(false);
  w->view()->setAttribute(Qt::WA_TranslucentBackground);
  // The widget, the view and the page each have a background of their own; one left opaque would
  // cover the desktop behind.
  w->view()->page()->setBackgroundColor(Qt::transparent);
  w->setFixedSize(width, height);
}

std::shared_ptr<ChatPlacement> placement(host::AppHandle& app) { return app.state().get<ChatPlacement>(); }

// A store that will not open counts as no stored position, which leads to the default place.
std::optional<nlohmann::json> stored_mascot_position(host::AppHandle& app) {
  auto store = app.stores().open(kWindowStateFile);
  if (!store) return std::nullopt;
  return (*store)->get(kMascotPositionKey);
}

// Moves the chat along with the mascot, by the offset the user last gave it.
void follow_mascot(host::QtHost& app, QWidget* mascot) {
  QWidget* chat = app.window(kChat);
  auto place = placement(app);
  // A hidden chat is left alone, since showing it works out a fresh place and offset.
  if (!chat || !place || !chat->isVisible()) return;
  Point m = outer_position(mascot);
  Size size = outer_size(chat);
  Point offset = place->offset();
  Point target{m.x + offset.x, m.y + offset.y};
  auto areas = monitor_work_areas();
  // The area is picked by the chat's own centre, so the chat can change screens before or after
  // the mascot does. Clamping leaves the stored offset as it was: a chat pushed in at an edge
  // regains its distance once the mascot moves away.
  WorkArea area = area_containing(areas, {target.x + size.width / 2, target.y + size.height / 2})
                      .value_or(windows::primary_work_area(areas, primary_work_area()));
  // Stamped first because the Move event can arrive inside the move call; chat_moved could
  // otherwise store the clamped place as the user's offset.
  place->set_last_placed(Clock::now());
  move_window(chat, clamp_into(area, target, size));
}

void chat_moved(host::QtHost& app, QWidget* chat) {
  auto place = placement(app);
  QWidget* mascot = app.window(kMascot);
  if (!place || !mascot || is_own_move(place->last_placed(), Clock::now()) || !chat->isVisible()) return;
  Point c = outer_position(chat);
  Point m = outer_position(mascot);
  // With the chat at x 1284 and the mascot at 1712, the stored x is -428.
  place->set_offset({c.x - m.x, c.y - m.y});
}

void set_chat_focused(host::AppHandle& app, bool focused) {
  if (auto hook = app.state().get<hotkey::HookState>()) hook->shared->set_chat_focused(focused);
}

// Installed on the mascot and owned by it. Returning true stops an event before the widget sees
// it; false lets Qt handle it as usual.
class MascotEvents : public QObject {
 public:
  MascotEvents(host::QtHost& app, QObject* parent) : QObject(parent), app_(app) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) skip_taskbar(static_cast<QWidget*>(watched));
    if (event->type() == QEvent::Close) {
      // The mascot is shown from start to exit: nothing would show it again
      // after a close from the window manager (Alt+F4).
      event->ignore();
      logger()->info("a close of the mascot was refused; it stays until Kavo quits");
      return true;
    }
    if (event->type() == QEvent::Move) {
      auto* w = static_cast<QWidget*>(watched);
      save_mascot_position(app_, outer_position(w));
      follow_mascot(app_, w);
    }
    return false;
  }

 private:
  host::QtHost& app_;
};

class ChatEvents : public QObject {
 public:
  ChatEvents(host::QtHost& app, QObject* parent) : QObject(parent), app_(app) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Show:
        // The window manager drops the state on every hide; set it again before the map.
        skip_taskbar(w);
        return false;
      case QEvent::Move:
        chat_moved(app_, w);
        return false;
      case QEvent::Close:
        // The chat lives for the whole run: a close only hides it.
        event->ignore();
        // Queued so that the hide runs after Qt has finished with the close event.
        QMetaObject::invokeMethod(w, &QWidget::hide, Qt::QueuedConnection);
        return true;
      case QEvent::WindowActivate:
        set_chat_focused(app_, true);
        return false;
      case QEvent::WindowDeactivate:
        set_chat_focused(app_, false);
        return false;
      default:
        return false;
    }
  }

 private:
  host::QtHost& app_;
};

}  // namespace

QMenu* build_tray_menu(host::QtHost& app, QWidget* parent) {
  auto* menu = new QMenu(parent);
  auto add = [&](const char* text, const char* id) {
    QObject::connect(menu->addAction(QString::fromUtf8(text)), &QAction::triggered, &app,
                     [&app, id = std::string(id)] { app.menu_clicked(id); });
  };
  add("Show / Hide", "toggle");
  add("About", "about");
  menu->addSeparator();
  add("Quit Kavo", "quit");
  return menu;
}
void save_mascot_position(host::AppHandle& app, Point p) {
  if (auto store = app.stores().open(kWindowStateFile)) (*store)->set(kMascotPositionKey, mascot_position_json(p));
}

tl::expected<QWidget*, std::string> webview_window(host::QtHost& app, const std::string& label) {
  if (QWidget* w = app.window(label)) return w;
  return tl::unexpected("window '" + label + "' does not exist");
}

tl::expected<void, std::string> create_windows(host::QtHost& app) {
  app.state().manage(std::make_shared<ChatPlacement>());
  // The native event filters go in before the first window is shown, so they see the frame a
  // window manager gives it.
  mark_key_repeats();
  mend_quick_reactivation();
  follow_frame_moves();

  auto mascot = app.create_window({kMascot, "Kavo", 184, 184, false});
  if (!mascot) return tl::unexpected(mascot.error());
  dress(*mascot, 184, 184);

  auto areas = monitor_work_areas();
  WorkArea primary = primary_work_area();
  Size size = outer_size(*mascot);
  Point at = mascot_start_position(stored_mascot_position(app), areas, primary, size);
  move_window(*mascot, at);
  // The filter that marks the window on Show is not installed yet, so the first show needs the
  // mark set here.
  skip_taskbar(*mascot);
  (*mascot)->show();
  (*mascot)->installEventFilter(new MascotEvents(app, *mascot));

  auto chat = app.create_window({kChat, "Kavo", 420, 560, false});
  if (!chat) return tl::unexpected(chat.error());
  dress(*chat, 420, 560);
  (*chat)->installEventFilter(new ChatEvents(app, *chat));

  logger()->info("windows created; mascot at ({}, {})", at.x, at.y);
  return {};
}

tl::expected<void, std::string> show_chat_beside_mascot(host::QtHost& app) {
  auto mascot = webview_window(app, kMascot);
  if (!mascot) return tl::unexpected(mascot.error());
  auto chat = webview_window(app, kChat);
  if (!chat) return tl::unexpected(chat.error());

  auto areas = monitor_work_areas();
  WorkArea primary = windows::primary_work_area(areas, primary_work_area());
  Point now = outer_position(*mascot);
  Point kept = keep_on_screen(areas, primary, now, outer_size(*mascot));
  if (kept != now) {
    logger()->info("the mascot was off screen; moved back");
    move_window(*mascot, kept);
    save_mascot_position(app, kept);
  }

  // Read again after the possible move: a fractional ratio can leave the window a pixel from the
  // place asked for, and the chat's offset must match where the mascot is.
  Point m = outer_position(*mascot);
  QScreen* screen = (*mascot)->screen();
  WorkArea area = primary;
  if (screen) {
    QRect r = screen->availableGeometry();
    double k = screen->devicePixelRatio();
    area = {static_cast<int32_t>(r.x() * k), static_cast<int32_t>(r.y() * k), static_cast<uint32_t>(r.width() * k),
            static_cast<uint32_t>(r.height() * k)};
  }
  Point at = place_chat(area, m, outer_size(*mascot), outer_size(*chat));
  if (auto place = placement(app)) {
    place->set_offset({at.x - m.x, at.y - m.y});
    place->set_last_placed(Clock::now());
  }
  move_window(*chat, at);
  QWidget* w = *chat;
  w->show();
  w->raise();
  w->activateWindow();
  // A window manager may drop an activation that comes before the map (or while
  // it is busy); ask again a few times until the chat has the focus.
  QPointer<QWidget> guard(w);
  // The 0 ms try runs once control is back in the event loop. Passing w as the context drops the
  // pending tries if the widget is destroyed.
  for (int delay : {0, 100, 300, 700, 1500}) {
    QTimer::singleShot(delay, w, [guard] {
      // A try does nothing once the chat is active, and none brings back a chat hidden in the
      // meantime.
      if (!guard || !guard->isVisible() || guard->isActiveWindow()) return;
      guard->raise();
      guard->activateWindow();
    });
  }
  return {};
}

void popup_menu(host::QtHost& app, QWidget* over) {
  QMenu* menu = build_tray_menu(app, over);
  // popup returns at once, so the menu outlives this call and deletes itself when it closes; each
  // request builds a new one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(QCursor::pos());
}

void handle_menu_event(host::AppHandle& app, const std::string& id) {
  if (id == "quit") {
    app.request_exit(0);
  } else if (id == "about") {
    (void)hotkey::emit_to_mascot(app, "tray:about");
  } else if (id == "toggle") {
    (void)hotkey::emit_to_mascot(app, "tray:toggle");
  }
}

}  // namespace kavo::windows
