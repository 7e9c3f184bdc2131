// The program itself, on a virtual display or headless: its window, its output, and a
// clean exit however and whenever it is stopped (its window closed, or SIGINT or SIGTERM
// at any moment of its start-up or first frames), also after the device was lost under
// it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "faultlayer/faultlayer.h"
#include "tests/virtual_display.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& gDisplay = StartVirtualDisplay();

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZR_THREAD_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(ZR_THREAD_CHECKED)
constexpr bool kThreadChecked = true;
#else
constexpr bool kThreadChecked = false;
#endif

// The sanitisers make the program several times slower to start and stop.
constexpr auto kStopWithin = std::chrono::seconds(120);

// zerrick started in its own directory, with its standard output and error read.
class Zerrick {
 public:
  // `prepare` runs in the child before the program starts (its environment).
  explicit Zerrick(const std::function<void()>& prepare = [] {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that failed hard
      // The program has no built-in sanitiser options; give it the tests' own.
      setenv("LSAN_OPTIONS", ZR_LSAN_OPTIONS, 1);
      setenv("TSAN_OPTIONS", ZR_TSAN_OPTIONS, 1);
      prepare();
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      std::filesystem::current_path(std::filesystem::path(ZERRICK_PATH).parent_path());
      execl(ZERRICK_PATH, "zerrick", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Zerrick() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool Started() const { return pid_ > 0; }
  // A stop signal as a terminal or `kill` sends one: to the process, where any of its
  // threads may take it. Under the thread checker it goes to the main thread instead: the
  // checker holds a signal back until the thread that took it next calls into the C
  // library, and drops it when that thread ends first, as the engine's start-up workers
  // do (about one signal in ten taken by such threads is lost; an uninstrumented build
  // loses none).
  void Signal(int signal) {
    if (kThreadChecked)
      SignalMainThread(signal);
    else
      SignalProcess(signal);
  }
  void SignalProcess(int signal) { kill(pid_, signal); }
  void SignalMainThread(int signal) { syscall(SYS_tgkill, pid_, pid_, signal); }

  // Whether the program catches SIGINT yet: it has its first window and turns the stop
  // signals into closing it.
  bool CatchesStopSignals() {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
    return false;
  }

  // Reads what the program wrote until `done` holds or `limit` has passed; false then.
  bool ReadUntil(const std::function<bool()>& done, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > until) return false;
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (poll(fds, 2, 5) <= 0) continue;
      Drain(fds[0], out_, output);
      Drain(fds[1], err_, errors);
    }
    return true;
  }

  // Waits for the program to end, reading its output meanwhile; false (and the program
  // killed) when it does not within kStopWithin.
  bool Wait() {
    int status = 0;
    const bool ended = ReadUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, kStopWithin);
    if (!ended) return false;
    exited_ = true;
    ReadUntil([&] { return out_ < 0 && err_ < 0; }, std::chrono::seconds(5));
    status_ = status;
    return true;
  }

  // The exit code, or -1 when ended by a signal (which `EndedBy` names).
  int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  int EndedBy() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

  std::string output, errors;

 private:
  static void Drain(const pollfd& p, int& fd, std::string& into) {
    if (!(p.revents & (POLLIN | POLLHUP))) return;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// For Zerrick's `prepare`: no display for the program.
void Headless() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A normal shutdown: exit code 0, the engine's live-object report naming the device and
// nothing else, and no validation message.
void ExpectCleanExit(Zerrick& program) {
  ASSERT_TRUE(program.Wait()) << "zerrick did not stop";
  EXPECT_EQ(program.EndedBy(), 0) << "ended by signal " << program.EndedBy();
  EXPECT_EQ(program.ExitCode(), 0);
  EXPECT_EQ(program.output.substr(0, 10), "Test Text\n");
  EXPECT_EQ(Count(program.errors, "Live ID3D11Device"), 1u) << program.errors;
  EXPECT_EQ(Count(program.errors, "\tLive"), 0u) << program.errors;
  EXPECT_EQ(Count(program.errors, "Vulkan validation"), 0u) << program.errors;
}

// The top-level window titled `title`, or 0.
Window FindWindow(Display* display, const char* title) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::string(name) == title) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Asks the window to close as a window manager's close button does.
void RequestClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

enum class Stop { kCloseWindow, kInterrupt, kTerminate };

class ZerrickTest : public ::testing::TestWithParam<Stop> {};

TEST_P(ZerrickTest, OpensItsWindowAndExitsCleanly) {
  ASSERT_FALSE(gDisplay.empty()) << "Xvfb did not start";
  Zerrick program;
  ASSERT_TRUE(program.Started());
  Display* display = XOpenDisplay(gDisplay.c_str());
  ASSERT_NE(display, nullptr);
  Window window = 0;
  const bool shown = program.ReadUntil([&] { return (window = FindWindow(display, "Ovrin")) != 0; }, kStopWithin);
  EXPECT_TRUE(shown) << "no window titled Ovrin";
  // Let it run frames for a moment before it is stopped.
  program.ReadUntil([] { return false; }, std::chrono::milliseconds(300));

  switch (GetParam()) {
    case Stop::kCloseWindow:
      if (window != 0) RequestClose(display, window);
      break;
    case Stop::kInterrupt:
      program.Signal(SIGINT);
      break;
    case Stop::kTerminate:
      program.Signal(SIGTERM);
      break;
  }
  ExpectCleanExit(program);
  XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Stops, ZerrickTest, testing::Values(Stop::kCloseWindow, Stop::kInterrupt, Stop::kTerminate),
                         [](const testing::TestParamInfo<Stop>& info) {
                           switch (info.param) {
                             case Stop::kCloseWindow:
                               return std::string("CloseWindow");
                             case Stop::kInterrupt:
                               return std::string("Interrupt");
                             default:
                               return std::string("Terminate");
                           }
                         });

// The first and the last line of the controls text the scene prints at set-up.
constexpr char kControlsFirst[] = "# Controls\n";
constexpr char kControlsLast[] = "* Add / Subtract - Rotate Y Axis";

// Piped, the output is what a console would show at once: a process ended by a second
// interrupt (the signal's default action, kept so that a stuck program can be killed)
// has lost none of it.
TEST(Zerrick, OutputReachesAPipeAsItIsWrittenAndSurvivesASecondInterrupt) {
  Zerrick program(Headless);
  ASSERT_TRUE(program.Started());
  EXPECT_TRUE(program.ReadUntil([&] { return program.output.find(kControlsLast) != std::string::npos; }, kStopWithin))
      << "the controls text did not reach the pipe while zerrick ran:\n"
      << program.output;
  // Into the frames, where no short-lived thread could take the process's interrupt and
  // end before the thread checker hands it on.
  program.ReadUntil([] { return false; }, std::chrono::milliseconds(300));

  // The first interrupt starts the normal shutdown, the second ends the process. Two
  // interrupts for the process would merge into one while the first waits to be taken; one
  // for the process and one for its main thread do not, and the main thread takes its own
  // before it runs on, so the loop cannot take the first alone and shut down in peace.
  program.SignalProcess(SIGINT);
  program.SignalMainThread(SIGINT);
  ASSERT_TRUE(program.Wait()) << "zerrick did not stop";
  EXPECT_EQ(program.EndedBy(), SIGINT);
  EXPECT_EQ(program.output.substr(0, 10), "Test Text\n");
  const size_t first = program.output.find(kControlsFirst);
  EXPECT_NE(first, std::string::npos) << program.output;
  EXPECT_NE(program.output.find(kControlsLast, first), std::string::npos) << program.output;
}

// A stop signal at a delay after the program can take one: the delays reach into the
// engine's construction on its worker threads, the building of the primitives and the
// first frames.
struct EarlyStop {
  bool display;
  int signal;
  int delayMs;
};

class StopDuringStartUp : public ::testing::TestWithParam<EarlyStop> {};

TEST_P(StopDuringStartUp, EndsThroughTheNormalShutdown) {
  const EarlyStop& c = GetParam();
  ASSERT_TRUE(!c.display || !gDisplay.empty()) << "Xvfb did not start";
  Zerrick program(c.display ? std::function<void()>([] {}) : Headless);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil([&] { return program.CatchesStopSignals(); }, kStopWithin))
      << "zerrick never took the stop signals";
  program.ReadUntil([] { return false; }, std::chrono::milliseconds(c.delayMs));
  program.Signal(c.signal);
  ExpectCleanExit(program);
}

// SIGINT and SIGTERM in turn, with a display and headless.
std::vector<EarlyStop> EarlyStops() {
  std::vector<EarlyStop> stops;
  int i = 0;
  for (bool display : {true, false})
    for (int delay : {0, 25, 50, 100, 200, 400, 800, 1600})
      stops.push_back({display, i++ % 2 ? SIGTERM : SIGINT, delay});
  return stops;
}

INSTANTIATE_TEST_SUITE_P(Delays, StopDuringStartUp, testing::ValuesIn(EarlyStops()),
                         [](const testing::TestParamInfo<EarlyStop>& info) {
                           return std::string(info.param.display ? "Xvfb" : "Headless") +
                                  (info.param.signal == SIGINT ? "Interrupt" : "Terminate") + "After" +
                                  std::to_string(info.param.delayMs) + "ms";
                         });

// The device is lost under the running program (a submission fails, through the fault
// layer): it goes on running its frames, says so once, and a stop signal still ends it
// through the normal shutdown.
TEST(ZerrickUnderFaults, DeviceLostWhileRunningThenStopped) {
  Zerrick program([] {
    Headless();
    faultlayer::Enable();
    faultlayer::Arm("vkQueueSubmit:30");
  });
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil([&] { return Count(program.errors, "zr fault layer:") > 0; }, kStopWithin))
      << "the fault was never met: " << program.errors;
  // Frames go on after the loss.
  program.ReadUntil([] { return false; }, std::chrono::milliseconds(500));
  program.Signal(SIGINT);
  ExpectCleanExit(program);
  EXPECT_EQ(Count(program.errors, "the device is removed"), 1u) << program.errors;
}

}  // namespace
