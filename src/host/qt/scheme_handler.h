#pragma once
// Serves kavo://localhost/... from the embedded asset table, with the content
// security policy placed in each HTML page.
#include <QWebEngineUrlSchemeHandler>

namespace kavo::host {

class AssetTable;

inline constexpr const char* kScheme = "kavo";
inline constexpr const char* kAppHost = "localhost";

class SchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  SchemeHandler(const AssetTable& assets, QObject* parent) : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetTable& assets_;
};

}  // namespace kavo::host
