// The per-thread message queue.
//
// Every thread that posts, peeks or owns a window has a queue of posted messages.
// Messages sent to a window from its owner's thread are direct calls of its procedure;
// messages sent from another thread wait in the owner's queue until the owner next
// peeks. The display (when there is one) is pumped by each peek on the display thread
// and turns its events into messages. SIGINT and SIGTERM set a flag that the next peek
// turns into WM_CLOSE for the oldest window of the peeking thread.
#include <condition_variable>
#include <csignal>
#include <deque>

#include "internal.h"

namespace zr::win32::detail {

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::condition_variable finished;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
};

namespace {

// Windows drops posts beyond this many waiting messages.
constexpr size_t kMaxPostedMessages = 10000;

std::atomic<int> g_signalPending{0};
std::once_flag g_signalsInstalled;

extern "C" void OnStopSignal(int signal) {
  // A second stop before the first was taken means the program is not pumping:
  // let the signal end it.
  if (g_signalPending.exchange(1) != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// Runs the messages other threads sent to this thread's windows.
void RunSentMessages() {
  auto& queue = *ThreadQueue();
  for (;;) {
    std::shared_ptr<SentMessage> item;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return;
      item = queue.sent.front();
      queue.sent.pop_front();
    }
    LRESULT result = SendMessageW(item->window, item->message, item->wParam, item->lParam);
    std::lock_guard lock(queue.mutex);
    item->result = result;
    item->done = true;
    item->finished.notify_all();
  }
}

void TakeStopSignal() {
  if (g_signalPending.load() == 0) return;
  HWND target = nullptr;
  {
    std::lock_guard lock(g_mutex);
    for (auto& [handle, window] : g_windows) {
      if (window->queue == ThreadQueue() && !window->destroying) {
        target = window->handle;
        break;
      }
    }
  }
  if (target != nullptr && g_signalPending.exchange(0) != 0) PostMessageW(target, WM_CLOSE, 0, 0);
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(-1)) {
    if (msg.hwnd != nullptr) return false;
  } else if (window != nullptr && msg.hwnd != window) {
    return false;
  }
  return (filterMin == 0 && filterMax == 0) || (msg.message >= filterMin && msg.message <= filterMax);
}

}  // namespace

std::shared_ptr<Queue>& ThreadQueue() {
  thread_local std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  return queue;
}

void InstallStopSignals() {
  std::call_once(g_signalsInstalled, [] {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
  });
}

}  // namespace zr::win32::detail

using namespace zr::win32::detail;

// ---- Messages ----------------------------------------------------------------------------
BOOL WINAPI PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> queue;
  POINT cursor;
  if (handle == nullptr) {
    queue = ThreadQueue();
  } else if (auto window = Find(handle)) {
    queue = window->queue;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(g_mutex);
    cursor = g_cursor;
  }
  std::lock_guard lock(queue->mutex);
  if (queue->posted.size() >= kMaxPostedMessages) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  queue->posted.push_back(MSG{handle, message, wParam, lParam, GetTickCount(), cursor});
  queue->wake.notify_all();
  return TRUE;
}

LRESULT WINAPI SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = Find(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->owner == std::this_thread::get_id()) return window->procedure(handle, message, wParam, lParam);
  auto item = std::make_shared<SentMessage>();
  item->window = handle;
  item->message = message;
  item->wParam = wParam;
  item->lParam = lParam;
  std::unique_lock lock(window->queue->mutex);
  window->queue->sent.push_back(item);
  window->queue->wake.notify_all();
  item->finished.wait(lock, [&] { return item->done; });
  return item->result;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RunSentMessages();
  if (display::IsDisplayThread()) display::Pump();
  TakeStopSignal();
  auto& queue = *ThreadQueue();
  std::lock_guard lock(queue.mutex);
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *msg = *it;
    if (removeMessage & PM_REMOVE) queue.posted.erase(it);
    return TRUE;
  }
  // The quit message comes once the posted messages are gone.
  MSG quit{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {}};
  if (queue.quit && (window == nullptr || window == reinterpret_cast<HWND>(-1)) &&
      Matches(quit, nullptr, filterMin, filterMax)) {
    *msg = quit;
    if (removeMessage & PM_REMOVE) queue.quit = false;
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  while (!PeekMessageW(msg, window, filterMin, filterMax, PM_REMOVE)) {
    // The display and the stop signal have no way to wake the queue: look again soon.
    auto& queue = *ThreadQueue();
    std::unique_lock lock(queue.mutex);
    queue.wake.wait_for(lock, std::chrono::milliseconds(5));
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  }
  WPARAM key = msg->wParam;
  wchar_t character = 0;
  if (key >= 'A' && key <= 'Z') {
    character = static_cast<wchar_t>(g_keyDown[VK_SHIFT] ? key : key - 'A' + 'a');
  } else if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB ||
             key == VK_ESCAPE) {
    character = static_cast<wchar_t>(key);
  }
  if (character != 0) {
    PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, static_cast<WPARAM>(character),
                 msg->lParam);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  auto window = Find(msg->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return window->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

void WINAPI PostQuitMessage(int exitCode) {
  auto& queue = *ThreadQueue();
  std::lock_guard lock(queue.mutex);
  queue.quit = true;
  queue.quitCode = exitCode;
  queue.wake.notify_all();
}
