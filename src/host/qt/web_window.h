#pragma once
// A top-level window holding one web view, its guarded page and its bridge.
#include <QWebEnginePage>
#include <QWidget>
#include <string>

class QWebEngineView;
class QWebChannel;

namespace kavo::host {

class QtHost;
class Bridge;

// Keeps the page on the app's own origin: no navigation away, no new windows.
class GuardedPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;
  static bool is_app_url(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

class WebWindow : public QWidget {
  Q_OBJECT
 public:
  WebWindow(QtHost& host, QWebEngineProfile* profile, const std::string& label);
  const std::string& label() const { return label_; }
  QWebEngineView* view() const { return view_; }
  GuardedPage* page() const { return page_; }
  Bridge* bridge() const { return bridge_; }
  // Is the page currently shown from the app's own origin?
  bool page_is_local() const;

 private:
  std::string label_;
  QWebEngineView* view_;
  GuardedPage* page_;
  QWebChannel* channel_;
  Bridge* bridge_;
};

// The object the page sees as `kavo` over the web channel.
class Bridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label CONSTANT)
 public:
  Bridge(QtHost& host, WebWindow& window);
  QString label() const;

 public Q_SLOTS:
  void invoke(const QString& id, const QString& command, const QString& payload, const QString& headers);

 Q_SIGNALS:
  void answer(const QString& id, bool ok, const QString& value);
  void event(const QString& name, const QString& payload);

 private:
  QtHost& host_;
  WebWindow& window_;
};

}  // namespace kavo::host
