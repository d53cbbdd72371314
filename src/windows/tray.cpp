// The tray icon: our mascot drawing at 64 x 64 with the app menu on either button.
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <memory>

#include "host/log.h"
#include "windows/windows.h"

namespace kavo::windows {

namespace {
constexpr const char* kPicture = "/mascot.svg";
constexpr int kTraySize = 64;

tl::expected<QIcon, std::string> tray_picture(const host::QtHost& app) {
  auto served = app.assets().serve(kPicture);
  if (!served || served->key != kPicture) return tl::unexpected(std::string("the tray picture is missing"));
  QSvgRenderer renderer(QByteArray::fromStdString(served->body));
  if (!renderer.isValid()) return tl::unexpected(std::string("the tray picture cannot be drawn"));
  QImage image(kTraySize, kTraySize, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

// Owns the menu, which a tray icon does not.
class Tray : public QSystemTrayIcon {
 public:
  Tray(host::QtHost& app, const QIcon& icon) : QSystemTrayIcon(icon, &app), menu_(build_tray_menu(app, nullptr)) {
    setObjectName(QStringLiteral("kavo-tray"));
    setToolTip(QStringLiteral("Kavo"));
    setContextMenu(menu_.get());
    // A left click opens the same menu as a right click.
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
      if (reason == Trigger) menu_->popup(QCursor::pos());
    });
  }

 private:
  std::unique_ptr<QMenu> menu_;
};
}  // namespace

tl::expected<void, std::string> create_tray(host::QtHost& app) {
  auto icon = tray_picture(app);
  if (!icon) return tl::unexpected(icon.error());
  auto* tray = new Tray(app, *icon);
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    log::get("kavo::windows")->warn("no system tray on this desktop; the tray icon waits for one");
  tray->show();
  return {};
}

}  // namespace kavo::windows
