// Keys and the pointer as the display reports them, the mouse capture and the key
// state.
//
// Pointer input follows Windows: a window gets mouse messages while the pointer is
// over its client area, or wherever the pointer is while it has captured the mouse
// (SetCapture), then with coordinates relative to its client area. A swap chain made
// for a window lets Alt+Enter switch it between windowed and full screen.
#include <algorithm>

#include "internal.h"

namespace zr::win32::detail {

HWND g_capture = nullptr;
POINT g_cursor{};
std::atomic<uint8_t> g_keyDown[256];

namespace {

// Records the pointer at (x, y) in the client coordinates of `over`, the window the
// display saw it over, and returns the window its messages go to (the capturing
// window, else `over` when the point is in its client area, else none) with the point
// in that window's client coordinates.
HWND PointerTarget(HWND over, int x, int y, POINT* client) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(reinterpret_cast<uintptr_t>(over));
  if (it == g_windows.end()) return nullptr;
  const Window& seen = *it->second;
  g_cursor = {seen.client.x + x, seen.client.y + y};
  HWND target = g_capture;
  if (target == nullptr) {
    const bool inside =
        seen.sizeType != SIZE_MINIMIZED && x >= 0 && y >= 0 && x < seen.client.width && y < seen.client.height;
    if (!inside) return nullptr;
    target = over;
  }
  const Window& receiver = *g_windows.at(reinterpret_cast<uintptr_t>(target));
  *client = {g_cursor.x - receiver.client.x, g_cursor.y - receiver.client.y};
  return target;
}

// The capturing window if it belongs to the calling thread (g_mutex held), as the
// capture is seen from each thread.
HWND ThreadCapture() {
  auto it = g_windows.find(reinterpret_cast<uintptr_t>(g_capture));
  return it != g_windows.end() && it->second->owner == std::this_thread::get_id() ? g_capture : nullptr;
}

// Tells a window that lost the capture; another thread's window hears it without
// the sender waiting for it.
void CaptureChanged(HWND lost, HWND gained) {
  auto window = Find(lost);
  if (!window) return;
  if (window->owner == std::this_thread::get_id()) {
    SendMessageW(lost, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(gained));
  } else {
    PostMessageW(lost, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(gained));
  }
}

// Alt+Enter on a window a swap chain was made for: windowed <-> full screen. The
// display reports the new size as for any other resize.
void ToggleFullscreen(HWND handle) {
  auto window = Find(handle);
  if (!window || window->native == nullptr || !display::IsDisplayThread()) return;
  bool next;
  {
    std::lock_guard lock(g_mutex);
    if (window->altEnterOwners == 0) return;
    next = !window->fullscreen;
  }
  if (!display::SetFullscreen(window->native, next)) return;
  std::lock_guard lock(g_mutex);
  window->fullscreen = next;
}

WPARAM MouseKeys() {
  WPARAM keys = 0;
  if (g_keyDown[VK_LBUTTON]) keys |= MK_LBUTTON;
  if (g_keyDown[VK_RBUTTON]) keys |= MK_RBUTTON;
  if (g_keyDown[VK_MBUTTON]) keys |= MK_MBUTTON;
  if (g_keyDown[VK_SHIFT]) keys |= MK_SHIFT;
  if (g_keyDown[VK_CONTROL]) keys |= MK_CONTROL;
  return keys;
}

}  // namespace

// ---- What the display reports ----------------------------------------------------------
void DeliverKey(HWND window, UINT virtualKey, bool down, bool repeat, bool alt) {
  if (virtualKey == 0 || virtualKey > 0xFF) return;
  g_keyDown[virtualKey] = down;
  bool control = g_keyDown[VK_CONTROL];
  bool system = (alt && !control) || virtualKey == VK_F10 || virtualKey == VK_MENU;
  DWORD flags = 1;  // repeat count
  if (alt) flags |= 1u << 29;
  if (!down || repeat) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  if (window == nullptr) return;
  PostMessageW(window, message, virtualKey, static_cast<LPARAM>(flags));
  if (virtualKey == VK_RETURN && alt && down && !repeat) ToggleFullscreen(window);
}

void DeliverMouseMove(HWND over, int x, int y) {
  POINT at;
  if (HWND target = PointerTarget(over, x, y, &at))
    PostMessageW(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(at.x, at.y));
}

void DeliverMouseButton(HWND over, UINT button, bool down, int x, int y) {
  UINT message;
  switch (button) {
    case VK_LBUTTON:
      message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      break;
    case VK_RBUTTON:
      message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      break;
    case VK_MBUTTON:
      message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      break;
    default:
      return;
  }
  g_keyDown[button] = down;
  POINT at;
  if (HWND target = PointerTarget(over, x, y, &at)) PostMessageW(target, message, MouseKeys(), MAKELPARAM(at.x, at.y));
}

void DeliverMouseWheel(HWND window, int delta) {
  POINT cursor;
  {
    std::lock_guard lock(g_mutex);
    cursor = g_cursor;
  }
  WPARAM wParam = MouseKeys() | (static_cast<WPARAM>(static_cast<WORD>(delta * WHEEL_DELTA)) << 16);
  PostMessageW(window, WM_MOUSEWHEEL, wParam, MAKELPARAM(cursor.x, cursor.y));
}

}  // namespace zr::win32::detail

using namespace zr::win32::detail;

// ---- Capture and key state ------------------------------------------------------------------
HWND WINAPI SetCapture(HWND handle) {
  auto window = Find(handle);
  if (!window || window->owner != std::this_thread::get_id()) return nullptr;
  HWND previous;
  {
    std::lock_guard lock(g_mutex);
    previous = g_capture;
    g_capture = handle;
  }
  if (display::IsDisplayThread()) display::CaptureMouse(window->native != nullptr);
  if (previous != nullptr && previous != handle) CaptureChanged(previous, handle);
  return previous;
}

BOOL WINAPI ReleaseCapture() {
  HWND previous;
  {
    std::lock_guard lock(g_mutex);
    previous = ThreadCapture();
    if (previous != nullptr) g_capture = nullptr;
  }
  if (previous == nullptr) return TRUE;
  if (display::IsDisplayThread()) display::CaptureMouse(false);
  CaptureChanged(previous, nullptr);
  return TRUE;
}

HWND WINAPI GetCapture() {
  std::lock_guard lock(g_mutex);
  return ThreadCapture();
}

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 0xFF) return 0;
  return g_keyDown[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
}

// ---- Test entry points ----------------------------------------------------------------------
namespace zr::win32 {

void InjectKey(HWND window, UINT virtualKey, bool down, bool repeat, bool alt) {
  DeliverKey(window, virtualKey, down, repeat, alt);
}

void InjectMouseMove(HWND window, int x, int y) { DeliverMouseMove(window, x, y); }

void InjectMouseButton(HWND handle, UINT button, bool down) {
  POINT cursor{};
  if (auto window = Find(handle)) {
    std::lock_guard lock(g_mutex);
    cursor = {g_cursor.x - window->client.x, g_cursor.y - window->client.y};
  }
  DeliverMouseButton(handle, button, down, cursor.x, cursor.y);
}

void InjectResize(HWND handle, int clientWidth, int clientHeight) {
  auto window = Find(handle);
  if (!window) return;
  Placement next;
  {
    std::lock_guard lock(g_mutex);
    next = window->client;
  }
  next.width = std::max(0, clientWidth);
  next.height = std::max(0, clientHeight);
  if (window->native != nullptr) display::SetSize(window->native, next.width, next.height);
  DeliverPlacement(handle, next);
}

}  // namespace zr::win32
