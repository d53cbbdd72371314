/*
 * Answers the pages' GET requests to the app host from the asset table and fails the rest as not
 * found.
 */
#include "host/qt/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "host/assets.h"

namespace kavo::host {

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != kAppHost || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Only the path is looked up, with its percent escapes left in: "/a%20b.js?x=1" becomes
  // "/a%20b.js".
  std::string path = url.path(QUrl::FullyEncoded).toStdString();
  auto served = assets_.serve(path);
  if (!served) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Qt cannot set response headers here, so the policy travels inside the page.
  std::string body = served->csp ? with_policy_meta(served->body, *served->csp) : std::move(served->body);
  // Qt reads the buffer after this method returns, so the job owns it and deletes it.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(body.data(), static_cast<qsizetype>(body.size())));
  job->reply(QByteArray::fromStdString(served->content_type), buffer);
}

}  // namespace kavo::host
