// The start-up benchmark's second baseline: a bare Qt app showing two web views
// with trivial pages, as many windows as the app has.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView first;
  QWebEngineView second;
  first.resize(184, 184);
  second.resize(420, 560);
  first.setHtml(QStringLiteral("<!doctype html><html><head><title>first</title></head><body></body></html>"));
  second.setHtml(QStringLiteral("<!doctype html><html><head><title>second</title></head><body></body></html>"));
  first.show();
  second.show();
  return QApplication::exec();
}
