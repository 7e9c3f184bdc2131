// Reading what a window shows from the X server, for the swap chain tests that run
// with a display. Include it last: Xlib's macros (None, Bool, Status), which
// SDL_syswm.h brings in too, would break headers included after it.
#pragma once

#include <chrono>
#include <thread>

#include "swapchain/swapchain_fixture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace swapchaintest {

inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Reads the window's pixels from the X server.
class XWindowReader {
 public:
  explicit XWindowReader(HWND window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    auto* sdl = static_cast<SDL_Window*>(zr::win32::NativeWindow(window));
    if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) xwindow_ = info.info.x11.window;
    display_ = XOpenDisplay(nullptr);
    XSetErrorHandler(IgnoreXError);
  }
  ~XWindowReader() {
    if (display_) XCloseDisplay(display_);
  }
  bool Valid() const { return display_ && xwindow_; }
  // The texel at (x, y), or nothing while the window cannot be read (not mapped yet).
  bool At(int x, int y, uint32_t* texel) {
    XImage* image = XGetImage(display_, xwindow_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long p = XGetPixel(image, 0, 0);
    auto channel = [p](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) mask >>= 1, ++shift;
      return static_cast<uint8_t>((p >> shift) & mask);
    };
    *texel = zr::test::Rgba(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
    XDestroyImage(image);
    return true;
  }

 private:
  Display* display_ = nullptr;
  ::Window xwindow_ = 0;
};

// Presents until the X server shows `want` at (x, y) (the window is mapped and sized
// by the server after a short while) or a few seconds have gone.
inline bool ShowsAfterPresents(IDXGISwapChain* chain, XWindowReader& reader, int x, int y, uint32_t want,
                               uint32_t* seen) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    if (reader.At(x, y, seen) && *seen == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace swapchaintest
