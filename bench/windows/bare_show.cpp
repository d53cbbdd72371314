// The baseline for the windows benchmark: a bare Qt web view with an empty page,
// created hidden and shown on each line read from standard input; it prints
// the wall-clock microsecond at which it asked for the show.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(420, 560);
  view.setHtml(QStringLiteral("<!doctype html><html><head><title>bare</title></head><body></body></html>"));
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[64];
    if (read(STDIN_FILENO, line, sizeof line) <= 0) return QApplication::quit();
    if (view.isVisible()) return view.hide();
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::fflush(stdout);
    view.show();
  });
  return QApplication::exec();
}
