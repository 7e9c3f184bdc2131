// Driver faults, injected by the fault layer into a real driver under the Direct3D 11
// API: a device lost in the middle of a frame, memory exhausted at any allocation, a
// pipeline the driver refuses, and (with a display) a swapchain out of date or a
// surface lost at present. No call blocks, no failure is reported as success, and the
// live-object report is clean at the end. Built twice: headless, and with an Xvfb
// server the test process starts for itself (ZR_FAULTS_XVFB).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "faultlayer/faultlayer.h"
#include "swapchain/swapchain_fixture.h"
#include "virtual_display.h"

#ifdef ZR_FAULTS_XVFB
// Last: Xlib's macros would break the headers above.
#include "swapchain/xwindow.h"
#endif

namespace swapchaintest {
namespace {

// The layer goes into the instance with the first device; windows have a display or
// none, decided before the first window.
const bool kSetUp = [] {
  faultlayer::Enable();
#ifdef ZR_FAULTS_XVFB
  return !StartVirtualDisplay("320x240x24").empty();
#else
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return true;
#endif
}();

// The two programs name their cases apart.
#ifdef ZR_FAULTS_XVFB
#define ZR_FAULTS_PREFIX Xvfb
#define ZR_FAULTS_SUITE XvfbFaults
#else
#define ZR_FAULTS_PREFIX Headless
#define ZR_FAULTS_SUITE HeadlessFaults
#endif

// A call that returns before this has not blocked (lavapipe takes milliseconds).
constexpr auto kBounded = std::chrono::seconds(10);

template <typename F>
auto Timed(F&& call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBounded) << "a call blocked";
  return result;
}

class FaultTest : public SwapChainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSetUp) << "Xvfb did not start";
    SwapChainTest::SetUp();
  }
  void TearDown() override {
    faultlayer::Arm("");
    SwapChainTest::TearDown();
  }

  // Makes the device and swap chain with `fault` armed; false (with both null and the
  // result not a success) when their creation met it.
  bool MakeArmed(const std::string& fault) {
    faultlayer::Arm(fault);
    window = MakeWindow(64, 48);
    DXGI_SWAP_CHAIN_DESC desc = EngineDesc(window, 64, 48);
    const HRESULT hr = Timed([&] {
      return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG,
                                           nullptr, 0, D3D11_SDK_VERSION, &desc, chain.Put(), device.Put(), nullptr,
                                           context.Put());
    });
    faultlayer::Arm("");
    if (SUCCEEDED(hr)) return true;
    EXPECT_EQ(chain.Get(), nullptr);
    EXPECT_EQ(device.Get(), nullptr);
    EXPECT_EQ(context.Get(), nullptr);
    return false;
  }

  // Releases everything but the device, asks for the live-object report and expects
  // only the device in it; then releases the device and the window.
  void ExpectCleanShutdown() {
    shaders.reset();
    chain.Reset();
    context.Reset();
    if (device) {
      Com<ID3D11Debug> debug;
      ASSERT_EQ(device->QueryInterface(__uuidof(ID3D11Debug), debug.PutVoid()), S_OK);
      output.Clear();
      EXPECT_EQ(debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL), S_OK);
      std::vector<std::string> lines = output.Lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines[0].find("Live ID3D11Device"), std::string::npos) << lines[0];
      for (size_t i = 1; i < lines.size(); ++i) ADD_FAILURE() << "still alive: " << lines[i];
      debug.Reset();
      device.Reset();
    }
    if (window) DestroyWindow(window);
    window = nullptr;
  }

  // How many debugger-output lines contain `part`.
  size_t Said(const std::string& part) {
    size_t n = 0;
    for (const std::string& line : output.Lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  DebugOutput output;
};

class ZR_FAULTS_SUITE : public FaultTest {};

// ---- A lost device ---------------------------------------------------------------------------

// Frames as an application draws them, with a read-back in the middle, and with the
// call that made the device lost at each of its uses in turn: from the call that met
// the loss on, everything says the device is removed, at once.
class DeviceLost : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceLost, EveryUseOfTheCallInTurn) {
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE(std::string(GetParam()) + ":" + std::to_string(n));
    const uint32_t before = faultlayer::Injections();
    if (MakeArmed(std::string(GetParam()) + ":" + std::to_string(n))) {
      bool lost = faultlayer::Injections() != before;
      // Answers DXGI_ERROR_DEVICE_REMOVED once the device is lost, S_OK before; the
      // call in which it was lost reports it already.
      auto expect = [&](const char* what, HRESULT hr) {
        lost = lost || faultlayer::Injections() != before;
        EXPECT_EQ(hr, lost ? DXGI_ERROR_DEVICE_REMOVED : S_OK) << what;
      };
      // What the frames draw with, made before any GPU work.
      Com<ID3D11RenderTargetView> rtv;
      ASSERT_EQ(MakeBackBufferView(rtv.Put()), S_OK);
      const D3D11_BUFFER_DESC bd{sizeof(kLeftWedge), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
      const D3D11_SUBRESOURCE_DATA wedge{kLeftWedge, 0, 0};
      Com<ID3D11Buffer> vb;
      ASSERT_EQ(device->CreateBuffer(&bd, &wedge, vb.Put()), S_OK);
      for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_NO_FATAL_FAILURE(DrawWith(rtv.Get(), vb.Get(), kGreen));
        if (frame == 2) {
          // A read-back waits for the GPU.
          D3D11_TEXTURE2D_DESC td{
              4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
          Com<ID3D11Texture2D> staging;
          expect("CreateTexture2D", device->CreateTexture2D(&td, nullptr, staging.Put()));
          if (staging) {
            D3D11_MAPPED_SUBRESOURCE mapped{};
            expect("Map", Timed([&] { return context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped); }));
            if (mapped.pData) context->Unmap(staging.Get(), 0);
          }
        }
        expect("Present", Timed([&] { return chain->Present(0, 0); }));
        expect("GetDeviceRemovedReason", device->GetDeviceRemovedReason());
      }
      rtv.Reset();
      vb.Reset();
      if (!lost) {
        ExpectCleanShutdown();
        break;  // the call is used fewer than n times
      }
      // Nothing new is made on a removed device.
      const D3D11_TEXTURE2D_DESC td{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, 0, 0, 0};
      Com<ID3D11Texture2D> texture;
      EXPECT_EQ(device->CreateTexture2D(&td, nullptr, texture.Put()), DXGI_ERROR_DEVICE_REMOVED);
      EXPECT_EQ(texture.Get(), nullptr);
      EXPECT_EQ(Said("the device is removed"), 1u);
    }
    ExpectCleanShutdown();
    output.Clear();
  }
}

INSTANTIATE_TEST_SUITE_P(ZR_FAULTS_PREFIX, DeviceLost, testing::Values("vkQueueSubmit", "vkWaitSemaphores"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- Memory exhausted --------------------------------------------------------------------------

// Each allocation in turn fails: the one creation that met it answers E_OUTOFMEMORY and
// makes nothing (or an update the context had no memory for is dropped and said), and
// everything else goes on working.
TEST_F(ZR_FAULTS_SUITE, MemoryExhaustedAtEachAllocationInTurn) {
  const float constants[4] = {1, 2, 3, 4};
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE("vkAllocateMemory:" + std::to_string(n));
    const uint32_t before = faultlayer::Injections();
    if (!MakeArmed("vkAllocateMemory:" + std::to_string(n))) {
      EXPECT_EQ(faultlayer::Injections(), before + 1);
      ExpectCleanShutdown();
      continue;
    }
    int refused = 0;
    // S_OK, or E_OUTOFMEMORY with nothing made.
    auto made = [&](HRESULT hr, const auto& object) {
      if (hr == E_OUTOFMEMORY && !object) {
        ++refused;
        return;
      }
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(object);
    };
    std::vector<uint32_t> texels(16 * 16, 0xff00ff00u);
    const D3D11_SUBRESOURCE_DATA init{texels.data(), 64, 0};
    D3D11_TEXTURE2D_DESC td{
        16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Com<ID3D11Texture2D> texture, staging, target;
    made(device->CreateTexture2D(&td, &init, texture.Put()), texture);
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    made(device->CreateTexture2D(&td, nullptr, staging.Put()), staging);
    td = {64, 48, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    made(device->CreateTexture2D(&td, nullptr, target.Put()), target);
    Com<ID3D11Buffer> dynamic, constant;
    D3D11_BUFFER_DESC bd{256, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    made(device->CreateBuffer(&bd, &init, dynamic.Put()), dynamic);
    bd = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    made(device->CreateBuffer(&bd, nullptr, constant.Put()), constant);
    for (int frame = 0; frame < 3; ++frame) {
      if (constant) context->UpdateSubresource(constant.Get(), 0, nullptr, constants, 0, 0);
      Com<ID3D11RenderTargetView> rtv;
      made(MakeBackBufferView(rtv.Put()), rtv);
      const D3D11_BUFFER_DESC vbd{sizeof(kLeftWedge), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
      const D3D11_SUBRESOURCE_DATA wedge{kLeftWedge, 0, 0};
      Com<ID3D11Buffer> vb;
      made(device->CreateBuffer(&vbd, &wedge, vb.Put()), vb);
      if (rtv && vb) {
        ASSERT_NO_FATAL_FAILURE(DrawWith(rtv.Get(), vb.Get(), kGreen));
      }
      EXPECT_EQ(Timed([&] { return chain->Present(0, 0); }), S_OK);
    }
    const size_t dropped = Said("no memory for the data of an update");
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    texture.Reset(), staging.Reset(), target.Reset(), dynamic.Reset(), constant.Reset();
    ExpectCleanShutdown();
    output.Clear();
    if (faultlayer::Injections() == before) {
      EXPECT_EQ(refused + dropped, 0u);
      break;  // fewer than n allocations
    }
    EXPECT_EQ(refused + dropped, 1u) << "the one failed allocation is reported once";
  }
}

// ---- A pipeline refused ------------------------------------------------------------------------

// The first pipeline the driver is asked for is refused: that draw is skipped and said
// once, and the same draw in the next frame works.
TEST_F(ZR_FAULTS_SUITE, RefusedPipelineSkipsItsDrawOnceAndIsBuiltLater) {
  const uint32_t before = faultlayer::Injections();
  ASSERT_TRUE(MakeArmed("vkCreateGraphicsPipelines:1"));
  ASSERT_NO_FATAL_FAILURE(DrawFrame(kGreen));
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_EQ(faultlayer::Injections(), before + 1);
  Image shown = Presented(chain.Get());
  EXPECT_EQ(shown.At(8, 24), kGreenTexel) << "the refused draw is skipped";
  EXPECT_EQ(Said("the driver refused a pipeline"), 1u);

  ASSERT_NO_FATAL_FAILURE(DrawFrame(kGreen));
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  shown = Presented(chain.Get());
  EXPECT_EQ(shown.At(8, 24), kBlueTexel) << "the pipeline is built at the next draw";
  EXPECT_EQ(shown.At(56, 24), kGreenTexel);
  EXPECT_EQ(Said("the driver refused a pipeline"), 1u);
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  ExpectCleanShutdown();
}

#ifdef ZR_FAULTS_XVFB
// ---- The surface at present --------------------------------------------------------------------

struct SurfaceCase {
  const char* name;
  const char* fault;       // on the third use
  HRESULT faultedPresent;  // what the present that met it answers
};

// Test listings name a case rather than dump its bytes.
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

class SurfaceFault : public FaultTest, public ::testing::WithParamInterface<SurfaceCase> {};

// An out-of-date swapchain or a lost surface, met when an image is acquired or
// presented: the swap chain rebuilds what it needs (in the same present when it can)
// and the window shows the frames after it.
TEST_P(SurfaceFault, SwapChainRecoversAndTheWindowShowsLaterFrames) {
  const uint32_t injected = faultlayer::Injections();
  ASSERT_TRUE(MakeArmed(GetParam().fault));
  XWindowReader reader(window);
  ASSERT_TRUE(reader.Valid());
  ASSERT_NO_FATAL_FAILURE(DrawFrame(kGreen));
  for (int present = 0; present < 4; ++present) {
    const uint32_t before = faultlayer::Injections();
    const HRESULT hr = Timed([&] { return chain->Present(0, 0); });
    EXPECT_EQ(hr, faultlayer::Injections() != before ? GetParam().faultedPresent : S_OK) << present;
  }
  EXPECT_EQ(faultlayer::Injections(), injected + 1);
  ASSERT_NO_FATAL_FAILURE(DrawFrame(kRed));
  uint32_t seen = 0;
  EXPECT_TRUE(ShowsAfterPresents(chain.Get(), reader, 56, 24, kRedTexel, &seen)) << std::hex << seen;
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  ExpectCleanShutdown();
}

INSTANTIATE_TEST_SUITE_P(
    ZR_FAULTS_PREFIX, SurfaceFault,
    testing::Values(SurfaceCase{"AcquireOutOfDate", "vkAcquireNextImageKHR:3:VK_ERROR_OUT_OF_DATE_KHR", S_OK},
                    SurfaceCase{"AcquireSurfaceLost", "vkAcquireNextImageKHR:3:VK_ERROR_SURFACE_LOST_KHR", S_OK},
                    SurfaceCase{"PresentOutOfDate", "vkQueuePresentKHR:3:VK_ERROR_OUT_OF_DATE_KHR", S_OK},
                    SurfaceCase{"PresentSurfaceLost", "vkQueuePresentKHR:3:VK_ERROR_SURFACE_LOST_KHR",
                                DXGI_STATUS_OCCLUDED}),
    [](const testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace swapchaintest
