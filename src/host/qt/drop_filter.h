#pragma once
// Files dragged onto a window from the desktop. The web view's own drop handling gives the
// page no paths, so drags that carry local files are taken here instead and told to the
// window's page as "drag-drop:enter", "drag-drop:over", "drag-drop:leave" and
// "drag-drop:drop" events ({"paths": [...]}, none for leave). The paths of a drop are
// granted to the window's page for one read each. Other drags (text, links, the page's
// own) pass through untouched.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "host/app.h"
#include "host/path_grants.h"

class QWidget;
class QMimeData;

namespace kavo::host {

class DropFilter : public QObject {
  Q_OBJECT
 public:
  using Emit = std::function<void(const std::string& event, const json& payload)>;

  // Watches `target` and every widget later added under it (the web view creates its
  // rendering child after the page starts loading). The filter is owned by `target`;
  // `grants` must outlive it, `label` names the window's page there.
  static DropFilter* install(QWidget* target, Emit emit, PathGrants& grants, std::string label);

  // The local files of a drag, in order; empty when it carries none.
  static json local_paths(const QMimeData* mime);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DropFilter(QWidget* target, Emit emit, PathGrants& grants, std::string label);
  void watch(QObject* object);

  Emit emit_;
  PathGrants& grants_;
  std::string label_;
  bool active_ = false;  // a drag of local files is over the window
};

}  // namespace kavo::host
