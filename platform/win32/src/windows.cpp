// Window classes and windows.
//
// A window belongs to the thread that created it and its messages go to that thread's
// queue (messages.cpp). Headless, a window's placement is kept here; on the display it
// follows what the display reports.
#include <algorithm>
#include <cwctype>

#include "internal.h"

namespace zr::win32::detail {

// Held only for short reads and writes, never across SendMessageW. A window procedure may call
// functions that take this non-recursive mutex again.
std::mutex g_mutex;
// Keyed by the handle's value. Callers of Find hold their own shared_ptr, so a record stays
// readable after DestroyWindow erases it.
std::map<uintptr_t, std::shared_ptr<Window>> g_windows;

namespace {

// The client size of a window created with CW_USEDEFAULT.
constexpr int kDefaultClientWidth = 1280;
constexpr int kDefaultClientHeight = 720;
// Frame and caption of a headless overlapped window.
constexpr Frame kHeadlessFrame{8, 31, 8, 8};
// Where Windows parks a minimised window, and its size there.
constexpr int kMinimizedPosition = -32000;
// OuterRect reports a minimised window at (-32000, -32000, -31840, -31972), whatever its client
// placement.
constexpr int kMinimizedWidth = 160;
constexpr int kMinimizedHeight = 28;

// Keeps its own copy of the class name so record.lpszClassName points at storage that lives as
// long as the map entry, not at the caller's string.
struct WindowClass {
  WNDCLASSEXW record;
  std::wstring name;
};

// The lower-case key makes names match without regard to case, so "Main" and "MAIN" name the same
// class.
std::map<std::wstring, WindowClass> g_classes;  // by lower-case name
// Each window takes the next value, and the counter only grows, so a handle is never given out
// twice.
uintptr_t g_nextHandle = 0x10010;
// Set by focus gain and by ShowWindow; cleared when that window loses focus or is destroyed.
HWND g_foreground = nullptr;

std::wstring Lower(LPCWSTR text) {
  std::wstring s(text);
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

Frame FrameOf(const Window& window) {
  return window.native != nullptr ? display::GetFrame(window.native) : kHeadlessFrame;
}

// Widens the client area by the frame. Example: a headless client at (8, 31) sized 1280x720 gives
// (0, 0, 1296, 759). Callers hold g_mutex.
RECT OuterRect(const Window& window) {
  if (window.sizeType == SIZE_MINIMIZED) {
    return {kMinimizedPosition, kMinimizedPosition, kMinimizedPosition + kMinimizedWidth,
            kMinimizedPosition + kMinimizedHeight};
  }
  Frame f = FrameOf(window);
  const Placement& c = window.client;
  return {c.x - f.left, c.y - f.top, c.x + c.width + f.right, c.y + c.height + f.bottom};
}

// Copies the state under the lock, then sends after releasing it. A minimised window reports 0x0.
void SendSize(HWND handle) {
  auto window = Find(handle);
  if (!window) return;
  int type, width, height;
  {
    std::lock_guard lock(g_mutex);
    type = window->sizeType;
    width = type == SIZE_MINIMIZED ? 0 : window->client.width;
    height = type == SIZE_MINIMIZED ? 0 : window->client.height;
  }
  SendMessageW(handle, WM_SIZE, static_cast<WPARAM>(type), MAKELPARAM(width, height));
}

}  // namespace

// Unknown handles and destroyed windows both give nullptr.
std::shared_ptr<Window> Find(HWND handle) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_windows.end() ? nullptr : it->second;
}

// ---- What the display reports about windows ----------------------------------------------
void DeliverPlacement(HWND handle, Placement placement) {
  // Stores the placement, then sends WM_MOVE only if the origin changed and WM_SIZE only if the
  // size changed, move first. An unchanged placement sends nothing.
  auto window = Find(handle);
  if (!window) return;
  bool moved, resized;
  {
    std::lock_guard lock(g_mutex);
    Placement& c = window->client;
    moved = c.x != placement.x || c.y != placement.y;
    resized = c.width != placement.width || c.height != placement.height;
    c = placement;
  }
  if (moved) SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(placement.x, placement.y));
  if (resized) SendSize(handle);
}

void DeliverSizeState(HWND handle, int sizeType) {
  auto window = Find(handle);
  if (!window) return;
  {
    std::lock_guard lock(g_mutex);
    // A report of the state the window already has sends no WM_SIZE.
    if (window->sizeType == sizeType) return;
    window->sizeType = sizeType;
  }
  SendSize(handle);
}

void DeliverFocus(HWND handle, bool focused) {
  {
    std::lock_guard lock(g_mutex);
    // Losing focus clears the foreground only when it is this window, so a late loss for one
    // window cannot clear another's gain.
    if (focused) {
      g_foreground = handle;
    } else if (g_foreground == handle) {
      g_foreground = nullptr;
    }
  }
  // Sent whether or not the handle still names a window.
  SendMessageW(handle, focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

// Posted, so the owner handles the close on its next peek, not inside the display pump.
void DeliverClose(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

}  // namespace zr::win32::detail

using namespace zr::win32::detail;

// ---- Classes and windows ----------------------------------------------------------------
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // Requires the structure size, a procedure and a string class name; an integer atom is refused.
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || wc->lpfnWndProc == nullptr ||
      wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(g_mutex);
  std::wstring key = Lower(wc->lpszClassName);
  // Names differing only in case count as duplicates.
  if (g_classes.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass& entry = g_classes[key];
  entry.record = *wc;
  entry.name = wc->lpszClassName;
  entry.record.lpszClassName = entry.name.c_str();
  // The atom is 0xC000 plus the class count, so the first class gets 0xC001.
  return static_cast<ATOM>(0xC000 + g_classes.size());
}

// Steps: the class is looked up and a handle taken under the lock, the client placement is worked
// out, the display window is made, the record is registered, then WM_NCCREATE, WM_CREATE, WM_SIZE
// and WM_MOVE are sent, and the window is shown for WS_VISIBLE.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  HICON icon;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_classes.find(Lower(className));
    if (it == g_classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    window->procedure = it->second.record.lpfnWndProc;
    icon = it->second.record.hIcon;
    window->handle = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 0x10;
  }
  window->queue = ThreadQueue();
  window->owner = std::this_thread::get_id();
  window->title = windowName != nullptr ? windowName : L"";

  // CW_USEDEFAULT for the width picks the default size, whatever the height says;
  // an explicit size is the outer size, frame included.
  bool useDisplay = display::Open() && display::IsDisplayThread();
  // On the display, the frame is taken as zero, so an explicit width and height are used as the
  // client size.
  Frame frame = useDisplay ? Frame{0, 0, 0, 0} : kHeadlessFrame;
  Placement& client = window->client;
  if (width == CW_USEDEFAULT) {
    client.width = kDefaultClientWidth;
    client.height = kDefaultClientHeight;
  } else {
    // Headless example: 800x600 outer gives a client of 800-16 = 784 by 600-39 = 561; sizes
    // smaller than the frame clamp to 0.
    client.width = std::max(0, width - frame.left - frame.right);
    client.height = height == CW_USEDEFAULT ? kDefaultClientHeight : std::max(0, height - frame.top - frame.bottom);
  }
  if (x == CW_USEDEFAULT) {
    // Headless, the default place puts the frame's corner at the screen's origin.
    client.x = useDisplay ? CW_USEDEFAULT : frame.left;
    client.y = useDisplay ? CW_USEDEFAULT : frame.top;
  } else {
    // An explicit position is the frame's corner, so headless (100, 100) puts the client at (108,
    // 131).
    client.x = x + frame.left;
    client.y = y + frame.top;
  }
  if (useDisplay) {
    auto pixels = reinterpret_cast<const zr::win32::IconResource*>(icon);
    window->native = display::CreateWindow(window->handle, window->title, client, (style & WS_THICKFRAME) != 0,
                                           pixels != nullptr && pixels->pixels != nullptr ? pixels : nullptr);
    // The display may place or size the window otherwise, including resolving CW_USEDEFAULT. Its
    // report replaces the request, so WM_CREATE and WM_MOVE see what it shows.
    if (window->native != nullptr) client = display::GetPlacement(window->native);
  }
  {
    std::lock_guard lock(g_mutex);
    // Registered before WM_NCCREATE, so the procedure can use this handle with the other calls
    // while it is being created.
    g_windows[reinterpret_cast<uintptr_t>(window->handle)] = window;
  }
  InstallStopSignals();

  HWND handle = window->handle;
  CREATESTRUCTW create{
      param,      instance,  menu,   parent, client.height, client.width, client.y, client.x, static_cast<LONG>(style),
      windowName, className, exStyle};
  // If WM_NCCREATE returns 0, WM_CREATE is never sent. Either refusal destroys the window and
  // fails creation.
  if (SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may have destroyed the window during creation; then no WM_SIZE or WM_MOVE
  // follows.
  if (!IsWindow(handle)) return nullptr;
  SendSize(handle);
  SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(client.x, client.y));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return handle;
}

BOOL WINAPI DestroyWindow(HWND handle) {
  auto window = Find(handle);
  // Only the owner's thread may destroy a window.
  if (window && window->owner != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard lock(g_mutex);
    if (!window || window->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // The destroying flag makes a repeated or nested call, such as one made during WM_DESTROY,
    // fail, so each window gets its destroy messages once.
    window->destroying = true;
  }
  // Both are sent while the record is still registered, so the procedure can still query its
  // window.
  SendMessageW(handle, WM_DESTROY, 0, 0);
  SendMessageW(handle, WM_NCDESTROY, 0, 0);
  bool hadCapture;
  {
    std::lock_guard lock(g_mutex);
    // After this, Find fails. Foreground and capture are cleared so neither names a dead handle.
    g_windows.erase(reinterpret_cast<uintptr_t>(handle));
    if (g_foreground == handle) g_foreground = nullptr;
    hadCapture = g_capture == handle;
    if (hadCapture) g_capture = nullptr;
  }
  if (hadCapture && display::IsDisplayThread()) display::CaptureMouse(false);
  if (window->native != nullptr) display::DestroyWindow(window->native);
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND handle, int showCommand) {
  auto window = Find(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool wasVisible = window->visible;
  // Any command other than SW_HIDE shows the window. WM_SHOWWINDOW goes only when visibility
  // changes, and the return value is the earlier visibility.
  bool show = showCommand != SW_HIDE;
  if (show != wasVisible) {
    window->visible = show;
    SendMessageW(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  }
  if (window->native != nullptr) display::Show(window->native, showCommand);
  switch (showCommand) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
      DeliverSizeState(handle, SIZE_MINIMIZED);
      break;
    case SW_SHOWMAXIMIZED:
      DeliverSizeState(handle, SIZE_MAXIMIZED);
      break;
    case SW_HIDE:
      break;
    default:
      // SW_SHOW, SW_RESTORE and the rest give SIZE_RESTORED. A window already restored gets no
      // WM_SIZE, because DeliverSizeState skips an unchanged state.
      DeliverSizeState(handle, SIZE_RESTORED);
      break;
  }
  // Showing, except minimised, makes the window the foreground without a focus message.
  if (show && showCommand != SW_SHOWMINIMIZED && showCommand != SW_MINIMIZE) {
    std::lock_guard lock(g_mutex);
    g_foreground = handle;
  }
  return wasVisible ? TRUE : FALSE;
}

// Only checks the handle; no painting is done.
BOOL WINAPI UpdateWindow(HWND window) {
  if (!Find(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return Find(window) ? TRUE : FALSE; }

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect) {
  auto window = Find(handle);
  if (!window || rect == nullptr) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(g_mutex);
  *rect = OuterRect(*window);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
  auto window = Find(handle);
  if (!window || rect == nullptr) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(g_mutex);
  // The origin is always (0, 0); a minimised window reports an empty rectangle.
  bool minimized = window->sizeType == SIZE_MINIMIZED;
  *rect = {0, 0, minimized ? 0 : window->client.width, minimized ? 0 : window->client.height};
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto window = Find(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Placement next;
  {
    std::lock_guard lock(g_mutex);
    // The insert-after window is ignored, and of the flags only SWP_NOMOVE and SWP_NOSIZE are
    // read. Position and size are outer values, converted to client values through the frame, as
    // in CreateWindowExW.
    Frame f = FrameOf(*window);
    next = window->client;
    if (!(flags & SWP_NOMOVE)) {
      next.x = x + f.left;
      next.y = y + f.top;
    }
    if (!(flags & SWP_NOSIZE)) {
      next.width = std::max(0, cx - f.left - f.right);
      next.height = std::max(0, cy - f.top - f.bottom);
    }
  }
  // The display gets the new size first; the messages then go only for what changed.
  if (window->native != nullptr && !(flags & SWP_NOSIZE)) display::SetSize(window->native, next.width, next.height);
  DeliverPlacement(handle, next);
  return TRUE;
}

BOOL WINAPI SetWindowTextW(HWND handle, LPCWSTR text) {
  auto window = Find(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(g_mutex);
    // A null text gives an empty title.
    window->title = text != nullptr ? text : L"";
  }
  if (window->native != nullptr) display::SetTitle(window->native, window->title);
  return TRUE;
}

int WINAPI GetWindowTextW(HWND handle, LPWSTR text, int maxCount) {
  auto window = Find(handle);
  if (!window || text == nullptr || maxCount <= 0) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard lock(g_mutex);
  // Copies at most maxCount - 1 characters and terminates them. The count copied is returned, so a
  // long title comes back cut short.
  size_t n = std::min(window->title.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(window->title.c_str(), n, text);
  text[n] = L'\0';
  return static_cast<int>(n);
}

HWND WINAPI GetForegroundWindow() {
  std::lock_guard lock(g_mutex);
  return g_foreground;
}

// ---- Platform-internal API ------------------------------------------------------------------
namespace zr::win32 {

void* NativeWindow(HWND handle) {
  auto window = Find(handle);
  // Headless windows have no display window, so they give nullptr.
  return window ? window->native : nullptr;
}

void AssociateAltEnter(HWND handle, bool associate) {
  auto window = Find(handle);
  if (!window) return;
  std::lock_guard lock(g_mutex);
  // A count, not a flag. Each association needs a matching removal, and Alt+Enter toggles only
  // while the count is nonzero.
  window->altEnterOwners += associate ? 1 : -1;
}

bool IsFullscreen(HWND handle) {
  auto window = Find(handle);
  if (!window) return false;
  std::lock_guard lock(g_mutex);
  return window->fullscreen;
}

}  // namespace zr::win32
