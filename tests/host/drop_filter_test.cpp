// Files dragged onto a window become page events with their paths, and a drop grants
// them to the window's page; other drags are left to the web view.
#include "host/qt/drop_filter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>
#include <vector>

namespace kavo::host {
namespace {

// Keeps copies, because the callback receives both values by reference.
struct Emitted {
  std::string event;
  json payload;
};

// A widget that records the drag events that reach it (those the filter lets through).
class Recorder : public QWidget {
 public:
  // Qt offers a drag only to widgets that accept drops. Without this the events sent to the
  // recorder would reach neither the filter nor the counter.
  explicit Recorder(QWidget* parent = nullptr) : QWidget(parent) { setAcceptDrops(true); }
  int seen = 0;

 protected:
  // Ignoring the event keeps it unaccepted, so an accepted one can only be the filter's work. Qt
  // then offers an ignored enter to the parent widget, which may count it too.
  void dragEnterEvent(QDragEnterEvent* e) override { ++seen, e->ignore(); }
  void dragMoveEvent(QDragMoveEvent* e) override { ++seen, e->ignore(); }
  void dropEvent(QDropEvent* e) override { ++seen, e->ignore(); }
};

// The caller owns the result. The strings are parsed as URLs, so "%20" in one stands for a space
// in the file name.
QMimeData* files_and(const QStringList& urls) {
  auto* mime = new QMimeData;
  QList<QUrl> list;
  for (const QString& u : urls) list.push_back(QUrl(u));
  mime->setUrls(list);
  return mime;
}

class DropFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new Recorder;
    // Made before the filter is installed, so it stands for widgets that are already there; a
    // later test adds one afterwards.
    child = new Recorder(window);
    DropFilter::install(
        window,
        [this](const std::string& e, const json& p) {
          emitted.push_back({e, p});
        },
        grants, "chat");
  }
  void TearDown() override {
    // Qt keeps the widget that took a drag's enter until a leave or drop: a drag left open
    // by a test must not point the next test at a deleted widget.
    leave(child);
    // Deletes `child` as well, since the window is its parent.
    delete window;
  }

  bool enter(QWidget* w, const QMimeData* mime) {
    QDragEnterEvent e(QPoint(1, 1), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Clears the flag first, so that a true result must have been set while the event was
    // delivered. The move and drop helpers do the same.
    e.ignore();
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  bool move(QWidget* w, const QMimeData* mime) {
    QDragMoveEvent e(QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  bool drop(QWidget* w, const QMimeData* mime) {
    QDropEvent e(QPointF(3, 3), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  void leave(QWidget* w) {
    QDragLeaveEvent e;
    QApplication::sendEvent(w, &e);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : emitted) out.push_back(e.event);
    return out;
  }

  Recorder* window = nullptr;
  Recorder* child = nullptr;
  std::vector<Emitted> emitted;
  PathGrants grants;
};

TEST_F(DropFilterTest, LocalFilesBecomeEventsAndAreTakenFromTheView) {
  // One of the three URLs is not a local file. It must be left out of the paths without spoiling
  // the drag for the other two.
  std::unique_ptr<QMimeData> mime(
      files_and({"file:///home/u/notes.md", "https://example.com/x", "file:///home/u/My%20Report.pdf"}));
  EXPECT_TRUE(enter(child, mime.get()));
  EXPECT_TRUE(move(child, mime.get()));
  EXPECT_TRUE(drop(child, mime.get()));
  EXPECT_EQ(names(), (std::vector<std::string>{"drag-drop:enter", "drag-drop:over", "drag-drop:drop"}));
  const json paths = json::array({"/home/u/notes.md", "/home/u/My Report.pdf"});
  EXPECT_EQ(emitted[0].payload, json({{"paths", paths}}));
  EXPECT_EQ(emitted[2].payload, json({{"paths", paths}}));
  // The sum covers the parent too, because an event the child did not take could have climbed to
  // it.
  EXPECT_EQ(child->seen + window->seen, 0) << "the web view must not see a drag of files";
}

TEST_F(DropFilterTest, ADropGrantsItsFilesToTheWindowsPageOnce) {
  std::unique_ptr<QMimeData> passing(files_and({"file:///home/u/passing.txt"}));
  enter(child, passing.get());
  move(child, passing.get());
  // Ends the drag without a drop, so the enter and move before it must have granted nothing.
  leave(child);
  EXPECT_FALSE(grants.take("chat", "/home/u/passing.txt", {PathSource::Drop})) << "a drag that only passed";

  std::unique_ptr<QMimeData> mime(files_and({"file:///home/u/a.txt", "file:///home/u/b%20c.pdf"}));
  enter(child, mime.get());
  drop(child, mime.get());
  // Asking for the wrong page or the wrong source fails without using up the grant: the right
  // request for the same file still succeeds below. That one does use it up, so the last request
  // fails.
  EXPECT_FALSE(grants.take("mascot", "/home/u/a.txt", {PathSource::Drop}));
  EXPECT_FALSE(grants.take("chat", "/home/u/a.txt", {PathSource::OpenDialog, PathSource::SaveDialog}));
  EXPECT_TRUE(grants.take("chat", "/home/u/a.txt", {PathSource::Drop}));
  EXPECT_TRUE(grants.take("chat", "/home/u/b c.pdf", {PathSource::Drop}));
  EXPECT_FALSE(grants.take("chat", "/home/u/a.txt", {PathSource::Drop}));
}

TEST_F(DropFilterTest, LeaveIsToldOnlyForADragOfFiles) {
  std::unique_ptr<QMimeData> mime(files_and({"file:///tmp/a.txt"}));
  // No drag is open yet, so this leave must stay silent, as must the second of the two leaves
  // below.
  leave(child);
  EXPECT_TRUE(emitted.empty());
  enter(child, mime.get());
  leave(child);
  leave(child);
  EXPECT_EQ(names(), (std::vector<std::string>{"drag-drop:enter", "drag-drop:leave"}));
  EXPECT_TRUE(emitted[1].payload.is_null());
  enter(child, mime.get());
  EXPECT_EQ(emitted.back().event, "drag-drop:enter") << "a new drag starts with enter again";
}

TEST_F(DropFilterTest, OtherDragsPassThrough) {
  QMimeData text;
  text.setText("a prompt dragged out of the page");
  std::unique_ptr<QMimeData> links(files_and({"https://example.com/page"}));
  // The first has no URLs at all and the second has one that names no local file; neither gives
  // the filter a path to report.
  for (const QMimeData* mime : {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(links.get())}) {
    EXPECT_FALSE(enter(child, mime));
    EXPECT_FALSE(drop(child, mime));
  }
  // The filter took neither drag, so there is no open drag whose end it could announce.
  leave(child);
  EXPECT_TRUE(emitted.empty());
  // Shows that the events were really delivered to the widget and not swallowed on the way.
  EXPECT_GT(child->seen, 0);
}

TEST_F(DropFilterTest, WidgetsAddedLaterAreWatched) {
  // Sits two levels below the window and is created after the install, so the filter has to follow
  // widgets as they are added, and not only direct children of the window.
  auto* late = new Recorder(child);
  std::unique_ptr<QMimeData> mime(files_and({"file:///tmp/b.txt"}));
  // Qt sends the drop to the widget that accepted the enter, as a real drag does.
  EXPECT_TRUE(enter(late, mime.get()));
  EXPECT_TRUE(drop(late, mime.get()));
  EXPECT_EQ(late->seen, 0);
  // No move was sent, so no "drag-drop:over" stands between the two events.
  ASSERT_EQ(names(), (std::vector<std::string>{"drag-drop:enter", "drag-drop:drop"}));
}

// The web view renders into a child widget it creates once the page loads; a drop there
// must still reach the filter rather than the page.
TEST(DropFilterWebView, DropOnTheRenderingWidgetIsTaken) {
  QWidget window;
  auto* view = new QWebEngineView(&window);
  view->resize(200, 200);
  std::vector<Emitted> emitted;
  PathGrants grants;
  DropFilter::install(
      &window,
      [&](const std::string& e, const json& p) {
        emitted.push_back({e, p});
      },
      grants, "chat");
  // Must be connected before setHtml, which loads asynchronously, so that the signal cannot be
  // missed.
  QSignalSpy loaded(view, &QWebEngineView::loadFinished);
  view->setHtml(QStringLiteral("<p>drop here</p>"));
  window.show();
  ASSERT_TRUE(loaded.wait(20000));
  // The view hands its focus to the widget that renders the page, which makes this the way to find
  // it. The pointer is null while there is no such widget, hence the wait for the load above.
  QWidget* surface = view->focusProxy();
  ASSERT_NE(surface, nullptr);
  std::unique_ptr<QMimeData> mime(files_and({"file:///tmp/c.pdf"}));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  // Sent straight to the rendering widget, as a real drag over the page would be; sending it to
  // the view would prove nothing about that child.
  QApplication::sendEvent(surface, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent e(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  e.ignore();
  QApplication::sendEvent(surface, &e);
  EXPECT_TRUE(e.isAccepted());
  // Exactly two: an event seen both at the rendering widget and at a parent must not be reported
  // twice.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1].event, "drag-drop:drop");
  EXPECT_EQ(emitted[1].payload, json({{"paths", json::array({"/tmp/c.pdf"})}}));
  EXPECT_TRUE(grants.take("chat", "/tmp/c.pdf", {PathSource::Drop}));
}

}  // namespace
}  // namespace kavo::host

int main(int argc, char** argv) {
  // No widget can be created without the application object, so it is built before the tests run
  // and lives until they end. It also removes the arguments Qt understands before GoogleTest reads
  // the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
