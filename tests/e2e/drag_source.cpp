// A file manager's drag for whole-app tests: a small window at the given place that, when
// pressed, drags the given files (as file URLs) until the pointer is let go.
// Usage: kavo-e2e-drag-source X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>

namespace {
class Source : public QLabel {
 public:
  explicit Source(QList<QUrl> files) : QLabel(QStringLiteral("drag me")), files_(std::move(files)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls(files_);
    drag->setMimeData(mime);
    Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("dropped %d\n", done == Qt::CopyAction ? 1 : 0);
    std::fflush(stdout);
  }

 private:
  QList<QUrl> files_;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) return 2;
  QList<QUrl> files;
  for (int i = 3; i < argc; ++i) files << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  Source source(files);
  source.setWindowTitle(QStringLiteral("kavo-drag-source"));
  source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 160, 120);
  source.show();
  return app.exec();
}
