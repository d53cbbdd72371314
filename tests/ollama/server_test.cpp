#include "ollama/server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ollama/commands.h"
#include "support/fake_app.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace kavo::ollama;
using kavo::testing::FakeApp;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using kavo::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int free_port() {
  // Closed again on return, so a state aimed at this port finds no server until the test starts
  // one.
  HttpServer probe([](const HttpRequest&) { return HttpReply{}; });
  return probe.port();
}

// LOCALAPPDATA holding the stand-in as Programs/Ollama/bin/ollama, PATH without any
// other ollama, and extra variables for the stand-in; all restored afterwards.
struct Engine {
  TempDir dir;
  std::map<std::string, std::optional<std::string>> saved;
  // Set even when nothing is installed, so a test can create the file later.
  fs::path exe = dir.path() / "Programs" / "Ollama" / "bin" / "ollama";

  void set(const std::string& name, const std::optional<std::string>& value) {
    // The first change saves the original; later changes of the same variable must not overwrite
    // it.
    if (!saved.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // Node as the caller's PATH finds it, before PATH is narrowed.
  static std::string node() {
    // An unset PATH is read as empty, which leads to the plain name "node" as the fallback.
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
      if (!d.empty() && ::access((d + "/node").c_str(), X_OK) == 0) return d + "/node";
    return "node";
  }
  explicit Engine(bool installed = true) {
    std::string node_path = node();
    set("LOCALAPPDATA", dir.path().string());
    set("PATH", "/usr/local/bin:/usr/bin:/bin");
    if (!installed) return;
    fs::create_directories(exe.parent_path());
    std::string standin = std::string(std::getenv("KAVO_SOURCE_DIR")) + "/tests/standin/ollama";
    std::ofstream(exe) << "#!/bin/sh\nexec " << node_path << " " << standin << " \"$@\"\n";
    ::chmod(exe.c_str(), 0755);
  }
  ~Engine() {
    for (auto& [k, v] : saved) v ? (void)::setenv(k.c_str(), v->c_str(), 1) : (void)::unsetenv(k.c_str());
  }
};

// Signal 0 delivers nothing and only asks whether the process exists. One that has ended but was
// not waited for still exists, so false also means it was reaped.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

// Adds the places from the lowest rank to the highest: PATH, then the app's own data folder, then
// LOCALAPPDATA. Each new file must win while the earlier ones are still there.
TEST(FindOllama, LookupOrder) {
  Engine none(false);
  TempDir xdg;
  none.set("XDG_DATA_HOME", xdg.path().string());
  fs::path installed = xdg.path() / "com.quenlarkworks.kavo/Programs/Ollama/bin/ollama";
  // The install path is where an engine would go, so it is known before the file exists.
  EXPECT_EQ(ollama_install_path(), installed);
  EXPECT_FALSE(find_ollama_exe());
  TempDir bin;
  std::ofstream(bin.path() / "ollama") << "#!/bin/sh\n";
  ::chmod((bin.path() / "ollama").c_str(), 0755);
  none.set("PATH", bin.path().string());
  EXPECT_EQ(find_ollama_exe(), bin.path() / "ollama");
  fs::create_directories(installed.parent_path());
  std::ofstream(installed) << "#!/bin/sh\n";
  EXPECT_EQ(find_ollama_exe(), installed);
  fs::create_directories(none.exe.parent_path());
  std::ofstream(none.exe) << "#!/bin/sh\n";
  EXPECT_EQ(find_ollama_exe(), none.exe);
}

TEST(OllamaServer, StatusAndStartWithTheStandIn) {
  Engine engine;
  auto state = *OllamaState::create("http://127.0.0.1:" + std::to_string(free_port()));
  auto status = ollama_status_of(*state);
  ASSERT_TRUE(status);
  // Nothing answers yet, so the status carries the program's path and no version.
  EXPECT_EQ(status->dump(), R"({"state":"installed","path":")" + engine.exe.string() + "\"}");

  // Returns once the server is ready, which is why the status can be read right afterwards without
  // waiting.
  auto started = start_ollama(*state);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "started");
  EXPECT_TRUE(state->has_started_server());
  status = ollama_status_of(*state);
  EXPECT_EQ((*status)["state"], "running");
  EXPECT_EQ((*status)["version"], "0.12.6");

  // An answering server is recognised first, so no second process is started.
  EXPECT_EQ(*start_ollama(*state), "already-running");

  // A pull through the started server, then the model is listed.
  FakeApp app;
  app.state().manage(state);
  kavo::host::Call call{"ollama_pull"};
  kavo::host::CommandContext ctx(app, call);
  EXPECT_EQ(*ollama_has(ctx, "granite4:3b"), false);
  auto pulled = ollama_pull(ctx, "granite4:3b");
  ASSERT_TRUE(pulled) << pulled.error();
  auto events = app.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "ollama:pull");
  EXPECT_EQ(events.back().payload["status"], "success");
  // Asked in another spelling than the one pulled; both are normalized to the same tag.
  EXPECT_EQ(*ollama_has(ctx, "Granite4:3b"), true);

  // Quitting stops it, with its whole process group.
  state->stop_started_server(2s);
  EXPECT_FALSE(state->has_started_server());
  // The program is still on disk, so the state falls back to installed and not to missing.
  EXPECT_EQ(ollama_status_of(*state)->at("state"), "installed");
  state->stop_started_server();  // nothing recorded: nothing to do
}

TEST(OllamaServer, StartFailures) {
  {
    // Each block has its own Engine, whose destructor restores the variables before the next block
    // begins.
    Engine missing(false);
    auto state = *OllamaState::create("http://127.0.0.1:" + std::to_string(free_port()));
    EXPECT_EQ(start_ollama(*state).error(), "Ollama is not installed.");
    EXPECT_EQ(ollama_status_of(*state)->dump(), R"({"state":"missing"})");
  }
  {
    Engine engine;
    // The started process inherits the variable and exits with this code, which must come back in
    // the message.
    engine.set("KAVO_STANDIN_EXIT_CODE", "3");
    auto state = *OllamaState::create("http://127.0.0.1:" + std::to_string(free_port()));
    EXPECT_EQ(start_ollama(*state).error(), "Ollama stopped right after starting (exit code: 3).");
    EXPECT_FALSE(state->has_started_server());
  }
  {
    Engine engine;
    engine.set("KAVO_STANDIN_START_DELAY_MS", "60000");
    int port = free_port();
    auto state = *OllamaState::create("http://127.0.0.1:" + std::to_string(port));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(start_ollama(*state, {1000ms, 250ms}).error(), "Ollama did not become ready within 1 seconds.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // A server that was not ready in time is not kept as the started one.
    EXPECT_FALSE(state->has_started_server());
  }
}

TEST(OllamaServer, ServerAnsweringWithAnErrorCountsAsDown) {
  Engine engine;
  // Makes a launch visible: if the 500 answer counted as running, the start would report that and
  // this exit code would not appear.
  engine.set("KAVO_STANDIN_EXIT_CODE", "1");
  HttpServer broken([](const HttpRequest&) { return HttpReply{500, {}, "{}"}; });
  auto state = *OllamaState::create(broken.url());
  EXPECT_EQ(ollama_status_of(*state)->at("state"), "installed");
  EXPECT_EQ(start_ollama(*state).error(), "Ollama stopped right after starting (exit code: 1).");
}

TEST(OllamaServer, RunningWithoutLocalAppDataAndNotInstalled) {
  Engine engine(false);
  engine.set("LOCALAPPDATA", std::nullopt);
  engine.set("XDG_DATA_HOME", engine.dir.path().string() + "/nothing");
  HttpServer up([](const HttpRequest&) { return HttpReply{200, {}, R"({"version":"9"})"}; });
  auto state = *OllamaState::create(up.url());
  // A running server is reported without any local program, and then there is no path in the
  // status.
  EXPECT_EQ(ollama_status_of(*state)->dump(), R"({"state":"running","version":"9"})");
  // The lookup for the program comes before the question whether a server answers, so this fails
  // although one is up.
  EXPECT_EQ(start_ollama(*state).error(), "Ollama is not installed.");
}

TEST(OllamaServer, StopKillsAServerThatIgnoresTerm) {
  TempDir dir;
  auto script = dir.path() / "stubborn";
  // An ignored signal stays ignored across exec, so sleep does not react to TERM either and would
  // live for 30 s.
  std::ofstream(script) << "#!/bin/sh\ntrap '' TERM\nexec sleep 30\n";
  ::chmod(script.c_str(), 0755);
  auto state = *OllamaState::create("http://127.0.0.1:1");
  kavo::platform::SpawnOptions opts;
  opts.argv = {script.string()};
  auto child = kavo::platform::spawn(opts);
  ASSERT_TRUE(child);
  // Read before the child is moved into the state.
  pid_t pid = child->pid();
  state->record_server(std::move(*child));
  // Lets the shell set its trap; a TERM sent earlier would end it and the forced kill would go
  // untested.
  std::this_thread::sleep_for(100ms);
  auto start = std::chrono::steady_clock::now();
  // After 300 ms without an exit the process must be killed outright, well inside the 2 s bound.
  state->stop_started_server(300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(alive(pid));
}

TEST(OllamaCommands, ListAndHas) {
  HttpServer server([](const HttpRequest&) {
    return HttpReply{200, {}, R"({"models":[{"name":"llama3.2:latest","size":7},{"name":"qwen3:8b","size":9}]})"};
  });
  FakeApp app;
  app.state().manage(*OllamaState::create(server.url()));
  kavo::host::Call call{"ollama_has"};
  kavo::host::CommandContext ctx(app, call);
  EXPECT_EQ(*ollama_has(ctx, " Llama3.2 "), true);
  EXPECT_EQ(*ollama_has(ctx, "QWEN3:8B"), true);
  // Without a tag the name means qwen3:latest, and the listed qwen3:8b does not stand in for it.
  EXPECT_EQ(*ollama_has(ctx, "qwen3"), false);
  EXPECT_EQ(ollama_list(ctx)->dump(), R"([{"name":"llama3.2:latest","size":7},{"name":"qwen3:8b","size":9}])");

  FakeApp down;
  down.state().manage(*OllamaState::create("http://127.0.0.1:" + std::to_string(free_port())));
  kavo::host::CommandContext down_ctx(down, call);
  // Tests the expected value itself: an unreachable server is an error, not an answer of false or
  // an empty list.
  EXPECT_FALSE(ollama_has(down_ctx, "x"));
  EXPECT_FALSE(ollama_list(down_ctx));
}
