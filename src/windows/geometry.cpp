// Qt's logical coordinates turned into the physical pixels the placement rules use,
// and the app's windows found by their native ids.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "windows/windows.h"

namespace kavo::windows {

namespace {
WorkArea to_area(const QScreen* s) {
  QRect r = s->availableGeometry();
  double k = s->devicePixelRatio();
  return {static_cast<int32_t>(r.x() * k), static_cast<int32_t>(r.y() * k),
          static_cast<uint32_t>(std::max(0, r.width()) * k), static_cast<uint32_t>(std::max(0, r.height()) * k)};
}
}  // namespace

std::vector<WorkArea> monitor_work_areas() {
  std::vector<WorkArea> areas;
  for (const QScreen* s : QGuiApplication::screens()) areas.push_back(to_area(s));
  return areas;
}

WorkArea primary_work_area() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return windows::primary_work_area(monitor_work_areas(),
                                    primary ? std::optional<WorkArea>(to_area(primary)) : std::nullopt);
}

Point outer_position(const QWidget* w) {
  double k = w->devicePixelRatioF();
  QPoint p = w->frameGeometry().topLeft();
  return {static_cast<int32_t>(p.x() * k), static_cast<int32_t>(p.y() * k)};
}

Size outer_size(const QWidget* w) {
  double k = w->devicePixelRatioF();
  QSize s = w->frameGeometry().size();
  return {static_cast<int32_t>(s.width() * k), static_cast<int32_t>(s.height() * k)};
}

// Truncation makes the round trip lossy: at a ratio of 1.5, physical 100 becomes logical 66, which
// outer_position reads back as 99.
void move_window(QWidget* w, Point physical) {
  double k = w->devicePixelRatioF();
  w->move(static_cast<int>(physical.x / k), static_cast<int>(physical.y / k));
}

QWidget* top_level_with_id(unsigned long id) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // internalWinId reads the id without creating a native window, which winId would do for a
    // widget that has none.
    if (w->internalWinId() == id) return w;
  }
  return nullptr;
}

}  // namespace kavo::windows
