// The baseline for the start-up benchmark: a bare Qt web view with an empty page.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(184, 184);
  view.setHtml(QStringLiteral("<!doctype html><html><head><title>bare</title></head><body></body></html>"));
  view.show();
  return QApplication::exec();
}
