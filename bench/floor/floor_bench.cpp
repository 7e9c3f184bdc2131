// The demonstration frame against its floor, the same frame written directly against
// Vulkan, at 1280x720 in one process: headless, and with an Xvfb server the benchmark
// starts for itself (ZR_BENCH_XVFB), where both present to windows of their own.
//
// BM_Distance alternates blocks of floor frames and engine frames, each block timed until
// the GPU has finished it, and reports the median frame time of each and their ratio; headless it first
// compares the two pictures. BM_Behaviour alternates the floor with the floor doing one of
// the stand-in's extra steps (FloorBehaviour), and reports what that step costs.
// BM_SetUp times the floor's set-up against the engine's construction.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <windows.h>
#include <zr_d3d11.h>
#include <zr_win32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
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

// A block's wall time, and the processor time the whole process spent on it (every
// thread: the drivers' rasterizer and queue threads as well), which other processes on
// the machine disturb far less.
struct BlockTime {
  double wall = 0;
  double cpu = 0;
};

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs `frames` (which renders kBlockFrames frames and waits for the GPU) and times it.
template <typename Frames>
BlockTime TimeBlock(Frames frames) {
  const Clock::time_point start = Clock::now();
  const double cpu = ProcessSeconds();
  frames();
  BlockTime t{std::chrono::duration<double>(Clock::now() - start).count(), ProcessSeconds() - cpu};
  TakeMessages();
  return t;
}

BlockTime EngineBlock(Demonstration& demo) {
  return TimeBlock([&] {
    for (int i = 0; i < kBlockFrames; ++i) demo.scene.RunFrame();
    demo.Picture();
  });
}

BlockTime FloorBlock(Floor& floor) {
  return TimeBlock([&] {
    for (int i = 0; i < kBlockFrames; ++i) floor.RenderFrame();
    floor.Finish();
  });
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

// Runs blocks of `a` and `b` in the order a b b a per iteration, so that neither gains
// from going first, and reports per frame the median wall and processor times of each
// and the difference b - a and ratio b / a.
template <typename A, typename B>
void Alternate(benchmark::State& state, A a, B b, const char* nameA, const char* nameB) {
  std::vector<double> wallA, wallB, cpuA, cpuB;
  for (auto _ : state) {
    const BlockTime a1 = a(), b1 = b(), b2 = b(), a2 = a();
    wallA.insert(wallA.end(), {a1.wall, a2.wall});
    wallB.insert(wallB.end(), {b1.wall, b2.wall});
    cpuA.insert(cpuA.end(), {a1.cpu, a2.cpu});
    cpuB.insert(cpuB.end(), {b1.cpu, b2.cpu});
    state.SetIterationTime(a1.wall + b1.wall + b2.wall + a2.wall);
  }
  auto perFrame = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : 1000 * (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2 / kBlockFrames;
  };
  const std::string first = nameA, second = nameB;
  state.counters[first + "_ms"] = perFrame(wallA);
  state.counters[second + "_ms"] = perFrame(wallB);
  state.counters[first + "_cpu_ms"] = perFrame(cpuA);
  state.counters[second + "_cpu_ms"] = perFrame(cpuB);
  state.counters["diff_ms"] = perFrame(wallB) - perFrame(wallA);
  state.counters["diff_cpu_ms"] = perFrame(cpuB) - perFrame(cpuA);
  state.counters["ratio"] = perFrame(wallB) / perFrame(wallA);
  state.counters["cpu_ratio"] = perFrame(cpuB) / perFrame(cpuA);
}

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
    Alternate(
        state, [&] { return FloorBlock(floor); }, [&] { return EngineBlock(demo); }, "floor", "engine");
    state.counters["validation_floor"] = double(floor.ValidationMessages());
    state.counters["validation_engine"] = double(zr::d3d11::ValidationMessageCount());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_Distance)
    ->Arg(0)
    ->Arg(kAllStandInBehaviours)
    ->Iterations(12)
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
    Alternate(
        state, [&] { return FloorBlock(floor); }, [&] { return FloorBlock(variant); }, "base", "with");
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
    ->Arg(kAllStandInBehaviours)
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifndef ZR_BENCH_XVFB
// Set-up side by side in one process, headless. Argument 0: the floor's device, targets,
// pipelines and resources, from SPIR-V compiled beforehand; 1 and 2: the engine's
// construction, threaded and sequential, which compiles its shaders on the way.
void BM_SetUp(benchmark::State& state) {
  try {
    const FloorScene& scene = Scene();
    const HWND window = state.range(0) ? MakeWindow() : nullptr;
    const auto schedule = state.range(0) == 2 ? Engine::Schedule::Sequential : Engine::Schedule::Threaded;
    state.SetLabel(state.range(0) == 0 ? "floor" : state.range(0) == 1 ? "engine threaded" : "engine sequential");
    for (auto _ : state) {
      std::unique_ptr<Floor> floor;
      std::unique_ptr<Engine> engine;
      if (state.range(0) == 0)
        floor = std::make_unique<Floor>(scene, nullptr, 0u);
      else
        engine = std::make_unique<Engine>(window, float(kWidth), float(kHeight), schedule);
      state.PauseTiming();  // the teardown is not set-up
      floor.reset();
      engine.reset();
      TakeMessages();
      state.ResumeTiming();
    }
    if (window) DestroyWindow(window);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_SetUp)->DenseRange(0, 2)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
