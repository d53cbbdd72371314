#include "host/qt/web_window.h"

#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "host/qt/drop_filter.h"
#include "host/qt/qt_host.h"
#include "host/qt/scheme_handler.h"

namespace kavo::host {

bool GuardedPage::is_app_url(const QUrl& url) { return url.scheme() == kScheme && url.host() == kAppHost; }

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) { return is_app_url(url); }

WebWindow::WebWindow(QtHost& host, QWebEngineProfile* profile, const std::string& label)
    : label_(label),
      view_(new QWebEngineView(this)),
      page_(new GuardedPage(profile, view_)),
      channel_(new QWebChannel(page_)),
      bridge_(new Bridge(host, *this)) {
  bridge_->setParent(this);
  channel_->registerObject(QStringLiteral("kavo"), bridge_);
  page_->setWebChannel(channel_);
  view_->setPage(page_);
  // The Copy buttons write the prompt with navigator.clipboard; the engine refuses that
  // unless allowed. Safe to allow: this page never leaves the app's own origin.
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // A reloaded page's requests have nobody left to read them, and the files handed to the
  // page before are not the new page's to use.
  QObject::connect(page_, &QWebEnginePage::loadStarted, this, [&host, this] {
    host.fetch_proxy().cancel_owner(label_);
    host.path_grants().forget(label_);
  });
  // No browser menu (reload, back, view source): the pages bring their own.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  DropFilter::install(
      this, [&host, this](const std::string& e, const json& p) { (void)host.emit_to(label_, e, p); },
      host.path_grants(), label_);
}

bool WebWindow::page_is_local() const { return GuardedPage::is_app_url(page_->url()); }

Bridge::Bridge(QtHost& host, WebWindow& window) : host_(host), window_(window) {}

QString Bridge::label() const { return QString::fromStdString(window_.label()); }

void Bridge::invoke(const QString& id, const QString& command, const QString& payload, const QString& headers) {
  host_.handle_call(&window_, id.toStdString(), command.toStdString(), payload.toStdString(), headers.toStdString());
}

}  // namespace kavo::host
