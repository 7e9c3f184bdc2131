// With a display: each test process starts its own Xvfb server on a free display
// before any window exists, so windows are SDL windows and the swap chain presents
// through a Vulkan surface. What Present showed is read back from the X server.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "swapchain/swapchain_fixture.h"
#include "virtual_display.h"

// Last: Xlib's macros would break the headers above.
#include "swapchain/xwindow.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace swapchaintest {
namespace {

// Starts Xvfb before any window exists and points DISPLAY at it.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_FALSE(StartVirtualDisplay("320x240x24").empty()) << "Xvfb did not start"; }
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

SWAPCHAIN_TEST(WindowIsAnSdlWindow) {
  Make(16, 16, 16, 16);
  EXPECT_FALSE(zr::win32::IsHeadless());
  EXPECT_NE(zr::win32::NativeWindow(window), nullptr);
}

SWAPCHAIN_TEST(PresentShowsTheFrameInTheWindowAndFollowsAResize) {
  Make(64, 48, 0, 0);
  XWindowReader reader(window);
  ASSERT_TRUE(reader.Valid());
  DrawFrame(kGreen);
  uint32_t seen = 0;
  EXPECT_TRUE(ShowsAfterPresents(chain.Get(), reader, 56, 24, kGreenTexel, &seen)) << std::hex << seen;
  EXPECT_TRUE(reader.At(8, 24, &seen));
  EXPECT_EQ(seen, kBlueTexel);

  // A larger window: the old Vulkan swapchain no longer fits and is replaced.
  SetClientSize(window, 120, 90);
  ASSERT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 120u);
  EXPECT_EQ(desc.BufferDesc.Height, 90u);
  DrawFrame(kRed);
  EXPECT_TRUE(ShowsAfterPresents(chain.Get(), reader, 116, 86, kRedTexel, &seen)) << std::hex << seen;
  EXPECT_TRUE(reader.At(4, 86, &seen));
  EXPECT_EQ(seen, kBlueTexel);
  EXPECT_EQ(chain->Present(1, 0), S_OK);
}

// The part of a window manager that full screen needs, since Xvfb runs without one:
// while it lives, windows map and configure themselves as they ask, and a window that
// asks for the EWMH state _NET_WM_STATE_FULLSCREEN gets the whole screen, and its old
// place back when it asks to leave it.
class FullScreenWindowManager {
 public:
  FullScreenWindowManager() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~FullScreenWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool Valid() const { return display_ != nullptr; }

 private:
  void Run() {
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    XWindowAttributes saved{};
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapRequest) {
          XMapWindow(display_, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
          const XConfigureRequestEvent& r = e.xconfigurerequest;
          XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
          XConfigureWindow(display_, r.window, static_cast<unsigned>(r.value_mask), &changes);
        } else if (e.type == ClientMessage && e.xclient.message_type == state &&
                   static_cast<Atom>(e.xclient.data.l[1]) == fullscreen) {
          const Window window = e.xclient.window;
          if (e.xclient.data.l[0] == 1) {  // _NET_WM_STATE_ADD
            XGetWindowAttributes(display_, window, &saved);
            XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(DisplayWidth(display_, 0)),
                              static_cast<unsigned>(DisplayHeight(display_, 0)));
            XChangeProperty(display_, window, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&fullscreen), 1);
          } else {
            XMoveResizeWindow(display_, window, saved.x, saved.y, static_cast<unsigned>(saved.width),
                              static_cast<unsigned>(saved.height));
            XDeleteProperty(display_, window, state);
          }
        }
        XFlush(display_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Display* display_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<LPARAM> gSizes;  // the WM_SIZE sizes the window below heard

LRESULT CALLBACK SizeRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) gSizes.push_back(lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Presses Alt+Enter through the X server, as the user does.
void PressAltEnter() {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L), enter = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, alt, True, CurrentTime);
  XTestFakeKeyEvent(display, enter, True, CurrentTime);
  XTestFakeKeyEvent(display, enter, False, CurrentTime);
  XTestFakeKeyEvent(display, alt, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

// Dispatches messages until the window has heard a size of width x height, or a few
// seconds have gone.
bool HearsSize(int width, int height) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    for (LPARAM size : gSizes)
      if (size == MAKELPARAM(width, height)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A swap chain made for a window lets Alt+Enter switch the window to full screen (the
// whole 320 x 240 screen) and back. The program hears ordinary size messages, resizes
// the buffers and presents on; GetFullscreenState tells the state. Once the swap chain
// is gone the key does nothing.
SWAPCHAIN_TEST(AltEnterSwitchesTheWindowToFullScreenAndBack) {
  FullScreenWindowManager manager;
  ASSERT_TRUE(manager.Valid());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = SizeRecordingProc;
  wc.lpszClassName = L"ZrAltEnterTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  window = CreateWindowExW(0, L"ZrAltEnterTest", L"alt enter", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  SetClientSize(window, 200, 150);
  ShowWindow(window, SW_SHOW);
  DXGI_SWAP_CHAIN_DESC desc = EngineDesc(window, 0, 0);
  ASSERT_EQ(
      D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG, nullptr, 0,
                                    D3D11_SDK_VERSION, &desc, chain.Put(), device.Put(), nullptr, context.Put()),
      S_OK);
  XWindowReader reader(window);
  ASSERT_TRUE(reader.Valid());
  DrawFrame(kGreen);
  uint32_t seen = 0;
  ASSERT_TRUE(ShowsAfterPresents(chain.Get(), reader, 150, 100, kGreenTexel, &seen));
  BOOL fullscreen = TRUE;
  EXPECT_EQ(chain->GetFullscreenState(&fullscreen, nullptr), S_OK);
  EXPECT_FALSE(fullscreen);

  gSizes.clear();
  PressAltEnter();
  ASSERT_TRUE(HearsSize(320, 240));
  EXPECT_EQ(chain->GetFullscreenState(&fullscreen, nullptr), S_OK);
  EXPECT_TRUE(fullscreen);
  EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
  ASSERT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 320u);
  EXPECT_EQ(desc.BufferDesc.Height, 240u);
  DrawFrame(kRed);
  EXPECT_TRUE(ShowsAfterPresents(chain.Get(), reader, 300, 220, kRedTexel, &seen)) << std::hex << seen;

  gSizes.clear();
  PressAltEnter();
  ASSERT_TRUE(HearsSize(200, 150));
  EXPECT_EQ(chain->GetFullscreenState(&fullscreen, nullptr), S_OK);
  EXPECT_FALSE(fullscreen);

  chain.Reset();
  gSizes.clear();
  PressAltEnter();
  EXPECT_FALSE(HearsSize(320, 240));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 150);
}

}  // namespace
}  // namespace swapchaintest
