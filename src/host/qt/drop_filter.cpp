/*
 * Takes drags of local files away from a widget tree by filtering the events before the widgets
 * see them. Installing hooks the target and the widgets below it, and each ChildAdded event
 * extends the hook to newcomers. An enter or move with local paths sets active_, and a leave or
 * drop clears it. Drags without such paths go on to the watched widget.
 */
#include "host/qt/drop_filter.h"

#include <QChildEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace kavo::host {

DropFilter* DropFilter::install(QWidget* target, Emit emit, PathGrants& grants, std::string label) {
  return new DropFilter(target, std::move(emit), grants, std::move(label));
}

DropFilter::DropFilter(QWidget* target, Emit emit, PathGrants& grants, std::string label)
    : QObject(target), emit_(std::move(emit)), grants_(grants), label_(std::move(label)) {
  target->setAcceptDrops(true);
  watch(target);
}

// Non-widget children are skipped. Qt keeps a filter once per object, so watching a widget again
// does not double its events.
void DropFilter::watch(QObject* object) {
  if (!object->isWidgetType()) return;
  object->installEventFilter(this);
  for (QObject* child : object->children()) watch(child);
}

json DropFilter::local_paths(const QMimeData* mime) {
  json paths = json::array();
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

bool DropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      // Filters of a new child run before ours on the parent, so a drag reaches us first
      // wherever it lands inside the view.
      watch(static_cast<QChildEvent*>(event)->child());
      return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      json paths = local_paths(drag->mimeData());
      if (paths.empty()) return false;
      // The state decides the name, not the event type: the first enter or move with paths gives
      // "enter", later ones give "over" until a leave or drop.
      const bool entering = !active_;
      active_ = true;
      drag->acceptProposedAction();
      emit_(entering ? "drag-drop:enter" : "drag-drop:over", json{{"paths", std::move(paths)}});
      return true;
    }
    case QEvent::DragLeave:
      // With active_ unset the page was told of no drag, so the leave belongs to the widget.
      if (!active_) return false;
      active_ = false;
      event->accept();
      emit_("drag-drop:leave", nullptr);
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      json paths = local_paths(drop->mimeData());
      if (paths.empty()) return false;
      active_ = false;
      drop->acceptProposedAction();
      // Granted before the page hears of the drop, so its reads find them.
      for (const auto& path : paths) grants_.grant(label_, PathSource::Drop, path.get<std::string>());
      emit_("drag-drop:drop", json{{"paths", std::move(paths)}});
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace kavo::host
