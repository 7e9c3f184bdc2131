// The demonstration frame against its floor, the same frame written directly against
// Vulkan, at 1280x720 in one process: headless, and with an Xvfb server the benchmark
// starts for itself (ZR_BENCH_XVFB), where both present to windows of their own.
//
// BM_Distance alternates blocks of engine frames and floor frames, each block timed until
// the GPU has finished it, and reports both frame times and their ratio; headless it first
// compares the two pictures. BM_Behaviour alternates the floor with the floor doing one of
// the stand-in's extra steps (FloorBehaviour), and reports what that step costs.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <windows.h>
#include <zr_d3d11.h>
#include <zr_win32.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/demoscene.h"
#include "bench/floor/floor.h"

#ifdef ZR_BENCH_XVFB
#include "virtual_display.h"
#endif

namespace {

#ifdef ZR_BENCH_XVFB
// Before the first window: windows are then SDL windows on the server.
const bool kDisplay = !StartVirtualDisplay("1280x800x24").empty();
#endif

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Frames per timed block; each block ends when the GPU has finished its last frame.
constexpr int kBlockFrames = 8;

using Clock = std::chrono::steady_clock;

HWND MakeWindow() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ZrFloorBench";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND window = CreateWindowExW(0, L"ZrFloorBench", L"engine", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  return window;
}

void TakeMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The demonstration on its window, past its first frames.
struct Demonstration {
  Demonstration() {
    std::filesystem::current_path(ZR_APP_DIR);
    window = MakeWindow();
    scene.SetUp(window, float(kWidth), float(kHeight));
    for (int i = 0; i < 10; ++i) scene.RunFrame();
  }
  ~Demonstration() {
    scene.TearDown();
    DestroyWindow(window);
  }
  // The last presented picture; waits for the GPU.
  std::vector<uint8_t> Picture() {
    UINT w = 0, h = 0;
    std::vector<uint8_t> texels;
    if (FAILED(zr::d3d11::ReadPresentedImage(scene.engine->GetPipeline()->SwapChain, &w, &h, &texels)) ||
        w != UINT(kWidth) || h != UINT(kHeight))
      throw std::runtime_error("cannot read the engine's picture");
    return texels;
  }
  HWND window;
  DemoScene scene;
};

// The floor's own window on the server, or none headless.
struct FloorWindow {
  FloorWindow() {
#ifdef ZR_BENCH_XVFB
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
    window = SDL_CreateWindow("floor", 0, 0, kWidth, kHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    if (!window) throw std::runtime_error(SDL_GetError());
#endif
  }
  ~FloorWindow() {
    if (!window) return;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Window* window = nullptr;
};

// A scene for floors alone, taken once from a demonstration.
const FloorScene& Scene() {
  static const FloorScene scene = [] {
    Demonstration demo;
    return SceneOfDemo(demo.scene, kWidth, kHeight);
  }();
  return scene;
}

double EngineBlock(Demonstration& demo) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBlockFrames; ++i) demo.scene.RunFrame();
  demo.Picture();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  TakeMessages();
  return seconds;
}

double FloorBlock(Floor& floor) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBlockFrames; ++i) floor.RenderFrame();
  floor.Finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  TakeMessages();
  return seconds;
}

#ifndef ZR_BENCH_XVFB
// Pixels whose colour differs in any channel, and by more than `tolerance` levels.
struct PictureDifference {
  int64_t pixels = 0;
  int64_t beyondTolerance = 0;
};

PictureDifference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  PictureDifference d;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
    d.pixels += worst > 0;
    d.beyondTolerance += worst > tolerance;
  }
  return d;
}

// Writes a picture as a binary PPM when ZR_FLOOR_PICTURES names a folder.
void SavePicture(const std::vector<uint8_t>& rgba, const char* name) {
  const char* folder = std::getenv("ZR_FLOOR_PICTURES");
  if (!folder) return;
  std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
  if (!out) std::fprintf(stderr, "cannot write %s\n", name);
}
#endif

bool DisplayMissing(benchmark::State& state) {
#ifdef ZR_BENCH_XVFB
  if (!kDisplay) {
    state.SkipWithError("Xvfb did not start");
    return true;
  }
#else
  (void)state;
#endif
  return false;
}

// Argument: the floor's behaviours (0: the floor itself).
void BM_Distance(benchmark::State& state) {
  if (DisplayMissing(state)) return;
  try {
    Demonstration demo;
    const FloorScene scene = SceneOfDemo(demo.scene, kWidth, kHeight);
    FloorWindow floorWindow;
    Floor floor(scene, floorWindow.window, uint32_t(state.range(0)));
    for (int i = 0; i < 4; ++i) floor.RenderFrame();
#ifndef ZR_BENCH_XVFB
    const std::vector<uint8_t> engine = demo.Picture();
    const std::vector<uint8_t> own = floor.ReadPicture();
    const PictureDifference d = Compare(engine, own, 2);
    state.counters["differing_px"] = double(d.pixels);
    state.counters["differing_px_over_2"] = double(d.beyondTolerance);
    if (state.range(0) == 0) {
      SavePicture(engine, "engine.ppm");
      SavePicture(own, "floor.ppm");
    }
#endif
    double engineSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
      const double e = EngineBlock(demo), f = FloorBlock(floor);
      engineSeconds += e;
      floorSeconds += f;
      state.SetIterationTime(e + f);
    }
    const double frames = double(state.iterations()) * kBlockFrames;
    state.counters["engine_ms"] = 1000 * engineSeconds / frames;
    state.counters["floor_ms"] = 1000 * floorSeconds / frames;
    state.counters["ratio"] = engineSeconds / floorSeconds;
    state.counters["validation_floor"] = double(floor.ValidationMessages());
    state.counters["validation_engine"] = double(zr::d3d11::ValidationMessageCount());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_Distance)
    ->Arg(0)
    ->Arg(kAllStandInBehaviours)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Argument: the behaviours added to the floor. The baseline is the floor with
// kResolveAfterPass where the argument has it besides other behaviours, so that a
// behaviour that needs it is costed on its own.
void BM_Behaviour(benchmark::State& state) {
  if (DisplayMissing(state)) return;
  try {
    const uint32_t behaviours = uint32_t(state.range(0));
    const uint32_t base = behaviours != kResolveAfterPass ? behaviours & kResolveAfterPass : 0;
    const FloorScene& scene = Scene();
    FloorWindow baseWindow, variantWindow;
    Floor floor(scene, baseWindow.window, base);
    Floor variant(scene, variantWindow.window, behaviours);
    for (int i = 0; i < 4; ++i) {
      floor.RenderFrame();
      variant.RenderFrame();
    }
    double baseSeconds = 0, variantSeconds = 0;
    for (auto _ : state) {
      const double b = FloorBlock(floor), v = FloorBlock(variant);
      baseSeconds += b;
      variantSeconds += v;
      state.SetIterationTime(b + v);
    }
    const double frames = double(state.iterations()) * kBlockFrames;
    state.counters["base_ms"] = 1000 * baseSeconds / frames;
    state.counters["with_ms"] = 1000 * variantSeconds / frames;
    state.counters["cost_ms"] = 1000 * (variantSeconds - baseSeconds) / frames;
    state.counters["validation"] = double(floor.ValidationMessages() + variant.ValidationMessages());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_Behaviour)
    ->Arg(kClearBeforePass)
    ->Arg(kLoadAndStoreTargets)
    ->Arg(kResolveAfterPass)
    ->Arg(kResolveAfterPass | kSeparatePresentSubmission)
    ->Arg(kBufferCopiesAfterPass)
    ->Arg(kBuffersPerFrame)
    ->Arg(kResolveAfterPass | kFullBarriers)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
