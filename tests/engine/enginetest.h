// What the engine's tests share besides the test toolkit: a window to render into, the
// program's data directory as the current directory, the failure traces collected
// instead of shown, and the back buffer's pixels.
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>
#include <windows.h>
#include <zr_d3d11.h>
#include <zr_win32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pipeline.h"
#include "toolkit/gpu.h"

namespace enginetest {

// Makes dir the current directory for the object's lifetime.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& dir) : Saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirectory() { std::filesystem::current_path(Saved); }

 private:
  std::filesystem::path Saved;
};

// Collects the debugger output; failure boxes answer No at once.
class Traces {
 public:
  Traces() {
    zr::win32::SetMessageBoxAnswer(IDNO);
    zr::win32::SetDebugOutputSink(&Traces::Collect, this);
  }
  ~Traces() {
    zr::win32::SetDebugOutputSink(nullptr, nullptr);
    zr::win32::SetMessageBoxAnswer(0);
  }
  std::wstring Text() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Collected;
  }
  bool Contains(const std::wstring& part) { return Text().find(part) != std::wstring::npos; }

 private:
  static void Collect(const wchar_t* text, void* user) {
    auto* self = static_cast<Traces*>(user);
    std::lock_guard<std::mutex> lock(self->Mutex);
    self->Collected += text;
  }
  std::mutex Mutex;
  std::wstring Collected;
};

// A plain window of the given size (headless where there is no display).
class TestWindow {
 public:
  TestWindow(int width, int height) {
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"ZrEngineTest";
      return RegisterClassExW(&wc);
    }();
    (void)atom;
    Handle = CreateWindowExW(0, L"ZrEngineTest", L"engine test", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                             nullptr, nullptr, nullptr);
  }
  ~TestWindow() {
    if (Handle) DestroyWindow(Handle);
  }
  HWND Handle = nullptr;
};

using zr::test::Image;
using zr::test::NoValidationMessages;

struct Pixel {
  int r, g, b;
  int Min() const { return std::min({r, g, b}); }
};

inline Pixel PixelAt(const Image& image, int x, int y) {
  const uint32_t texel = image.At(UINT(x), UINT(y));
  return {int(texel & 0xFF), int((texel >> 8) & 0xFF), int((texel >> 16) & 0xFF)};
}

// The channel-wise median of the (2r+1)^2 pixels around (x, y): a thin line over a
// region does not change it.
inline Pixel Median(const Image& image, int x, int y, int r = 2) {
  std::vector<int> rs, gs, bs;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int px = std::clamp(x + dx, 0, int(image.width) - 1), py = std::clamp(y + dy, 0, int(image.height) - 1);
      const Pixel p = PixelAt(image, px, py);
      rs.push_back(p.r), gs.push_back(p.g), bs.push_back(p.b);
    }
  auto mid = [](std::vector<int>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {mid(rs), mid(gs), mid(bs)};
}

// With ZR_ENGINE_TEST_IMAGES set to a folder, writes the image there as name.ppm, to look at.
inline void KeepImage(const Image& image, const char* name) {
  const char* dir = std::getenv("ZR_ENGINE_TEST_IMAGES");
  if (!dir) return;
  std::ofstream out(std::filesystem::path(dir) / (std::string(name) + ".ppm"), std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (uint32_t texel : image.texels) out.write(reinterpret_cast<const char*>(&texel), 3);  // R, G, B in memory
}

// The back buffer as it is now.
inline Image ReadBackBuffer(pipeline_state_t* p) { return zr::test::ReadBack(p->Context, p->BackBuffer); }

}  // namespace enginetest
