// Real capture: PortAudio reads a PulseAudio pipe source (through ALSA's pulse
// plugin) that this test starts, feeds with a tone and stops again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <optional>
#include <thread>

#include "audio/mic.h"
#include "support/desktop.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace kavo::audio;
using namespace std::chrono_literals;

namespace {

class PulseServer {
 public:
  explicit PulseServer(const std::filesystem::path& dir) : dir_(dir) {
    socket_ = dir / "native";
    fifo_ = dir / "source.fifo";
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::vector<std::string> args = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--log-target=stderr",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
        "-L",
        "module-null-sink",
        "-L",
        "module-always-sink",
        "-L",
        "module-pipe-source source_name=kavo_test_pipe file=" + fifo_.string() + " format=s16le rate=16000 channels=1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "pulse.log").c_str(), O_WRONLY | O_CREAT, 0644);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Up when its socket and pipe exist; a busy machine may take long.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pid_ > 0 && !ready() && running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
  }
  ~PulseServer() { stop(); }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::kill(pid_, SIGCONT);  // a frozen server ends too
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Stops the server without a word to its clients: their streams fall silent.
  void freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  bool ready() const { return std::filesystem::exists(socket_) && std::filesystem::exists(fifo_); }
  // The server's state as the kernel shows it ('T': stopped), '?' once it is gone.
  char state() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (pid_ <= 0 || !std::getline(stat, line) || line.rfind(") ") == std::string::npos) return '?';
    return line[line.rfind(") ") + 2];
  }
  bool running() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
    return pid_ > 0;
  }
  std::string why_not() const {
    if (pid_ < 0) return "pulseaudio could not be started";
    return "pulseaudio did not come up (see " + (dir_ / "pulse.log").string() + ")";
  }
  const std::filesystem::path& fifo() const { return fifo_; }
  std::string server() const { return "unix:" + socket_.string(); }

 private:
  std::filesystem::path dir_, socket_, fifo_;
  pid_t pid_ = -1;
};

// Writes a 1 kHz tone into the pipe source in real time until it is destroyed or
// the server goes. Never blocks: once the take ends the server may stop reading
// the pipe, and a blocked write would keep the writer (and the test) from ever
// finishing.
class ToneWriter {
 public:
  explicit ToneWriter(const std::filesystem::path& fifo) {
    // A pipe whose server died answers EPIPE instead of killing the test.
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, fifo] { run(fifo); });
  }
  ~ToneWriter() {
    writing_ = false;
    thread_.join();
  }

 private:
  void run(const std::filesystem::path& fifo) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    size_t n = 0;
    while (writing_) {
      std::vector<int16_t> block(1600);
      for (auto& s : block)
        s = static_cast<int16_t>(0.5 * 32767 *
                                 std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n++) / 16000));
      if (::write(fd, block.data(), block.size() * sizeof(int16_t)) < 0 && errno != EAGAIN) break;
      std::this_thread::sleep_for(100ms);
    }
    ::close(fd);
  }
  std::atomic<bool> writing_{true};
  std::thread thread_;
};

// Points the capture library at this server's pipe source.
void use(const PulseServer& pulse) {
  ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  ::setenv("PULSE_SOURCE", "kavo_test_pipe", 1);
}

// True once a chunk of sound arrives, however long a busy machine takes.
bool sound_arrives(AudioQueue& queue) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline)
    if (auto m = queue.pop(); m && std::holds_alternative<Samples>(*m)) return true;
  return false;
}

double tone(const std::vector<float>& x, double freq) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < x.size(); ++i)
    acc += static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * freq * static_cast<double>(i) / 16000);
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

}  // namespace

TEST(PulseCapture, MicrophoneRecordsWhatThePipeSourcePlays) {
  kavo::testing::TempDir dir;
  PulseServer pulse(dir.path());
  if (!pulse.ready()) KAVO_DESKTOP_MISSING(pulse.why_not() << "; real capture cannot be tried here");
  use(pulse);

  auto backend = portaudio_backend();
  auto devices = backend->input_devices();
  ASSERT_NE(std::find(devices.begin(), devices.end(), "pulse"), devices.end());

  // The pipe source only delivers what is written.
  std::optional<ToneWriter> writer(pulse.fifo());
  MicSource mic(backend, std::string("pulse"));
  auto queue = AudioQueue::create(100);
  auto started = mic.start(queue);
  ASSERT_TRUE(started) << started.error().message;
  // Two seconds of sound, however long a busy machine takes to deliver them.
  std::vector<float> all;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (all.size() < 32000 && std::chrono::steady_clock::now() < deadline) {
    auto m = queue->pop();
    if (!m) continue;
    auto* s = std::get_if<Samples>(&*m);
    ASSERT_NE(s, nullptr) << std::get<AudioError>(*m).message;
    all.insert(all.end(), s->samples.begin(), s->samples.end());
  }
  mic.stop();
  writer.reset();
  ASSERT_GE(all.size(), 32000u) << "two seconds of sound did not arrive";
  // Judge the middle, away from start-up and the flushed tail.
  std::vector<float> middle(all.begin() + static_cast<long>(all.size() / 4),
                            all.begin() + static_cast<long>(3 * all.size() / 4));
  EXPECT_GT(tone(middle, 1000), 0.3);
  EXPECT_LT(tone(middle, 3000), 0.05);
}

// Whichever way the audio stack takes its server's going (a report of its own,
// or callbacks that just stop, as when ALSA's PulseAudio plugin deadlocks its
// own threads, or as with a server that hangs), the take reports the loss. The
// user's next take, on a server started anew, starts while the old one is still
// as it went: a hung server keeps the lost stream from closing.
TEST(PulseCapture, ServerGoingAwayMidTakeIsReportedAsDeviceLost) {
  struct Case {
    const char* name;
    void (PulseServer::*go)();
  };
  const Case cases[] = {{"the server hangs", &PulseServer::freeze}, {"the server ends", &PulseServer::stop}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::testing::TempDir dir;
    PulseServer pulse(dir.path());
    if (!pulse.ready()) KAVO_DESKTOP_MISSING(pulse.why_not() << "; real capture cannot be tried here");
    use(pulse);
    {
      ToneWriter writer(pulse.fifo());
      MicSource mic(portaudio_backend(), std::string("pulse"));
      auto queue = AudioQueue::create(100);
      auto started = mic.start(queue);
      ASSERT_TRUE(started) << started.error().message;
      // The take is under way once sound arrives; then the server goes.
      ASSERT_TRUE(sound_arrives(*queue)) << "no sound arrived";
      (pulse.*c.go)();
      // A stop signal takes effect after kill() returns; the hang starts once the kernel shows it.
      auto deadline = std::chrono::steady_clock::now() + 60s;
      while (c.go == &PulseServer::freeze && pulse.state() != 'T' && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      std::optional<AudioError> error;
      size_t chunks_after = 0;
      deadline = std::chrono::steady_clock::now() + 60s;
      while (!error && std::chrono::steady_clock::now() < deadline) {
        auto m = queue->pop();
        if (m && std::holds_alternative<AudioError>(*m)) error = std::get<AudioError>(*m);
        if (m && std::holds_alternative<Samples>(*m)) ++chunks_after;
      }
      const char server_state = pulse.state();
      mic.stop();
      ASSERT_TRUE(error.has_value()) << "no loss was reported; " << chunks_after
                                     << " chunk(s) of sound arrived after the server went, and its state is '"
                                     << server_state << "'";
      EXPECT_EQ(error->kind, AudioErrorKind::DeviceLost);
    }
    kavo::testing::TempDir fresh_dir;
    PulseServer fresh(fresh_dir.path());
    if (!fresh.ready()) KAVO_DESKTOP_MISSING(fresh.why_not() << "; real capture cannot be tried here");
    use(fresh);
    ToneWriter writer(fresh.fifo());
    MicSource mic(portaudio_backend(), std::string("pulse"));
    auto queue = AudioQueue::create(100);
    auto started = mic.start(queue);
    ASSERT_TRUE(started) << "the next take: " << started.error().message;
    EXPECT_TRUE(sound_arrives(*queue)) << "the next take recorded no sound";
    mic.stop();
  }
}
