#pragma once
// The mascot and chat windows, the tray and the app-wide menu handler.
// Main thread only.
#include <string>
#include <tl/expected.hpp>

#include "host/qt/qt_host.h"
#include "windows/placement.h"

class QMenu;
class QWidget;

namespace kavo::windows {

inline constexpr const char* kMascot = "mascot";
inline constexpr const char* kChat = "chat";

// Manages a fresh ChatPlacement, builds the mascot at its remembered place and
// shows it, then builds the hidden chat.
tl::expected<void, std::string> create_windows(host::QtHost& app);

// The tray icon "kavo-tray" with its menu, which opens on either button.
tl::expected<void, std::string> create_tray(host::QtHost& app);

// "quit" ends the app with 0; "about" and "toggle" go to the mascot page.
void handle_menu_event(host::AppHandle& app, const std::string& id);

// The window labelled `label`, or "window '{}' does not exist".
tl::expected<QWidget*, std::string> webview_window(host::QtHost& app, const std::string& label);

// Keeps the mascot on screen, places the chat beside it, shows and focuses it.
tl::expected<void, std::string> show_chat_beside_mascot(host::QtHost& app);

// "Show / Hide", "About", a separator, "Quit Kavo"; clicks go to the menu handler.
QMenu* build_tray_menu(host::QtHost& app, QWidget* parent);

// The tray menu popped up at the cursor over `over`.
void popup_menu(host::QtHost& app, QWidget* over);

// Physical-pixel geometry of the desktop and of a window.
std::vector<WorkArea> monitor_work_areas();
WorkArea primary_work_area();
Point outer_position(const QWidget* w);
Size outer_size(const QWidget* w);
void move_window(QWidget* w, Point physical);

void save_mascot_position(host::AppHandle& app, Point p);

// The app's top-level widget whose native window is `id`, or null.
QWidget* top_level_with_id(unsigned long id);

// Marks the (still unmapped) window to be left out of the taskbar and pager.
void skip_taskbar(QWidget* w);

}  // namespace kavo::windows
