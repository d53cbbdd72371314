// A Cancel the setup wizard sends right after it asks for a model download or
// pull stops it, though the call's task has not begun yet; a cancel sent while
// no call runs does not stop one started afterwards. The calls go through the
// app's command table, on an app with one worker kept busy, so the task waits
// in the queue while the cancel comes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "app/command_table.h"
#include "download/origins.h"
#include "host/dispatcher.h"
#include "models/install.h"
#include "ollama/state.h"
#include "support/data_home.h"
#include "support/fake_app.h"
#include "support/http_server.h"

using namespace kavo;
using kavo::testing::DataHome;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using namespace std::chrono_literals;

namespace {

struct OneWorkerApp : kavo::testing::FakeApp {
  host::TaskPool one{1};
  host::TaskPool& tasks() override { return one; }
};

struct Answer {
  bool ok = false;
  host::json value;
};

const host::Dispatcher& dispatcher() {
  static const host::Dispatcher d(app::command_table());
  return d;
}

std::future<Answer> invoke(host::AppHandle& app, const std::string& name, host::json args) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  EXPECT_TRUE(dispatcher().invoke(app, host::Call{name, std::move(args), {}, "chat"}, [answer](bool ok, host::json v) {
    answer->set_value({ok, std::move(v)});
  }));
  return future;
}

Answer wait(std::future<Answer>& f) {
  if (f.wait_for(60s) != std::future_status::ready) return {false, "no answer"};
  return f.get();
}

}  // namespace

TEST(EarlyCancel, ACancelSentRightAfterTheCallStopsItBeforeItsTaskBegins) {
  struct Case {
    const char* start;
    const char* cancel;
    const char* key;
    std::string value;
    std::string fresh;  // the answer to a call started after a stray cancel; empty: success
  } cases[] = {
      {"download_model", "cancel_download", "id", "stt-final-whisper-tiny-en", "The server answered with HTTP 404."},
      {"ollama_pull", "ollama_cancel_pull", "tag", "granite4:3b", ""},
  };
  HttpServer server([](const HttpRequest& r) {
    if (r.path == "/api/pull")
      return HttpReply{200, {{"Content-Type", "application/x-ndjson"}}, "{\"status\":\"success\"}\n"};
    return HttpReply{404, {}, ""};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    DataHome home;
    OneWorkerApp app;
    app.state().manage(std::make_shared<models::DownloadState>());
    app.state().manage(std::make_shared<download::DownloadOrigins>(download::DownloadOrigins{server.url()}));
    app.state().manage(*ollama::OllamaState::create(server.url()));
    const size_t requests = server.requests().size();

    std::promise<void> gate;
    app.tasks().spawn([held = gate.get_future().share()] { held.wait(); });
    auto started = invoke(app, c.start, {{c.key, c.value}});
    auto cancelled = invoke(app, c.cancel, {{c.key, c.value}});
    gate.set_value();
    auto first = wait(started);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.value, host::json("The download was cancelled."));
    EXPECT_TRUE(wait(cancelled).ok);
    EXPECT_EQ(server.requests().size(), requests) << "the cancelled call reached the server";

    // A cancel while no call runs changes nothing: a call started afterwards runs.
    auto stray = invoke(app, c.cancel, {{c.key, c.value}});
    EXPECT_TRUE(wait(stray).ok);
    auto again = invoke(app, c.start, {{c.key, c.value}});
    auto second = wait(again);
    EXPECT_EQ(second.ok, c.fresh.empty()) << second.value;
    EXPECT_EQ(second.value, c.fresh.empty() ? host::json() : host::json(c.fresh));
    EXPECT_EQ(server.requests().size(), requests + 1);
  }
}
