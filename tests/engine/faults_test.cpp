// The demonstration under driver faults injected by the fault layer: a device lost in
// the middle of the frames, memory exhausted at each allocation of the set-up and the
// first frames, and a pipeline the driver refuses. The engine carries on, says each
// fault once, and its tear-down ends with a clean live-object report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/demoscene.h"
#include "enginetest.h"
#include "faultlayer/faultlayer.h"

using namespace enginetest;

namespace {

constexpr int Width = 320;
constexpr int Height = 240;

// The layer goes into the instance with the first device; the windows are headless.
const bool kSetUp = [] {
  faultlayer::Enable();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return true;
}();

// Whether the set-up made every object the demonstration has.
bool Complete(DemoScene& demo) {
  pipeline_state_t* p = demo.engine->GetPipeline();
  for (const void* object : {static_cast<const void*>(p->SwapChain),
                             static_cast<const void*>(p->Device),
                             static_cast<const void*>(p->Context),
                             static_cast<const void*>(p->DefferedContext),
                             static_cast<const void*>(p->Input_Layout),
                             static_cast<const void*>(p->Vertex_Shader),
                             static_cast<const void*>(p->Geometry_Shader),
                             static_cast<const void*>(p->Grass_Geometry_Shader),
                             static_cast<const void*>(p->Pixel_Shader_Default),
                             static_cast<const void*>(p->Pixel_Shader),
                             static_cast<const void*>(p->Pixel_Shader_SkyBox),
                             static_cast<const void*>(p->Render_Target),
                             static_cast<const void*>(p->DepthStencilBuffer),
                             static_cast<const void*>(p->BackBuffer),
                             static_cast<const void*>(p->DepthStencilState),
                             static_cast<const void*>(p->DepthStencilView),
                             static_cast<const void*>(p->RasterState),
                             static_cast<const void*>(p->VertexBuffer[0]),
                             static_cast<const void*>(p->IndexBuffer),
                             static_cast<const void*>(p->InstanceBuffer),
                             static_cast<const void*>(p->ConstVertexBuffer),
                             static_cast<const void*>(p->ConstTessellationBuffer),
                             static_cast<const void*>(p->ConstGrassBuffer),
                             static_cast<const void*>(p->ConstLightBuffer),
                             static_cast<const void*>(p->SamplerState),
                             static_cast<const void*>(*demo.Skybox->GetTextureView())})
    if (!object) return false;
  return true;
}

size_t Count(const std::wstring& text, const std::wstring& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class EngineFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kSetUp); }
  void TearDown() override { faultlayer::Arm(""); }

  // Sets the demonstration up with `fault` armed for its device.
  void SetUpArmed(DemoScene& demo, const std::string& fault) {
    std::srand(1);
    faultlayer::Arm(fault);
    demo.SetUp(Window.Handle, Width, Height);
    faultlayer::Arm("");
  }

  // A frame, which must not block.
  void Frame(DemoScene& demo) {
    const auto start = std::chrono::steady_clock::now();
    demo.RunFrame();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a frame blocked";
  }

  // Tears the demonstration down; the engine's report names the device (when there is
  // one) and nothing else.
  void ExpectCleanTearDown(DemoScene& demo, Traces& log) {
    const size_t before = log.Text().size();
    const bool hasDevice = demo.engine->GetPipeline()->Device != nullptr;
    demo.TearDown();
    const std::wstring report = log.Text().substr(before);
    EXPECT_EQ(Count(report, L"Live ID3D11Device"), hasDevice ? 1u : 0u) << std::string(report.begin(), report.end());
    EXPECT_EQ(Count(report, L"\tLive"), 0u) << std::string(report.begin(), report.end());
  }

  CurrentDirectory Here{ZR_APP_DIR};
  NoValidationMessages Clean;
  TestWindow Window{Width, Height};
};

// The device is lost in the middle of the frames, at a submission or at a wait: the
// frames go on without blocking and without drawing, the loss is said once, and nothing
// traces a failure for every frame.
TEST_F(EngineFaultTest, DeviceLostInTheMiddleOfTheFramesIsSaidOnceAndTheFramesGoOn) {
  for (const char* call : {"vkQueueSubmit", "vkWaitSemaphores"}) {
    SCOPED_TRACE(call);
    Traces log;
    DemoScene demo;
    const uint32_t before = faultlayer::Injections();
    // Late enough for the set-up (a few of each), early in the frames (two or more each).
    SetUpArmed(demo, std::string(call) + ":30");
    ASSERT_EQ(faultlayer::Injections(), before) << "the set-up has grown past the fault: arm it later";
    const size_t setUpText = log.Text().size();
    int frame = 0;
    for (; frame < 100 && faultlayer::Injections() == before; ++frame) Frame(demo);
    ASSERT_EQ(faultlayer::Injections(), before + 1) << "not met in " << frame << " frames";
    for (int i = 0; i < 30; ++i) Frame(demo);
    ID3D11Device* device = demo.engine->GetPipeline()->Device;
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
    const std::wstring frames = log.Text().substr(setUpText);
    EXPECT_EQ(Count(frames, L"the device is removed"), 1u);
    EXPECT_EQ(Count(frames, L"hr="), 0u) << "no failure traced per frame: "
                                         << std::string(frames.begin(), frames.end());
    ExpectCleanTearDown(demo, log);
  }
}

// Each allocation of the set-up and the first frames fails in turn: the creation that
// met it is traced once (or the update that had no memory is said once), or, where the
// caller tries again (the texture loader asks for a smaller texture), nothing is missing;
// and the demonstration goes on to draw its frames and tear down cleanly.
TEST_F(EngineFaultTest, MemoryExhaustedAtEachAllocationIsTracedOnceAndTheDemonstrationGoesOn) {
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE("vkAllocateMemory:" + std::to_string(n));
    Traces log;
    DemoScene demo;
    const uint32_t before = faultlayer::Injections();
    SetUpArmed(demo, "vkAllocateMemory:" + std::to_string(n));
    for (int i = 0; i < 3; ++i) Frame(demo);
    const std::wstring text = log.Text();
    const size_t said = Count(text, L"E_OUTOFMEMORY") + Count(text, L"no memory for the data of an update");
    if (faultlayer::Injections() == before) {
      EXPECT_EQ(said, 0u);
      ExpectCleanTearDown(demo, log);
      break;  // fewer than n allocations
    }
    EXPECT_TRUE(said == 1 || (said == 0 && Complete(demo))) << said << " " << std::string(text.begin(), text.end());
    if (ID3D11Device* device = demo.engine->GetPipeline()->Device) {
      EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    }
    ExpectCleanTearDown(demo, log);
  }
}

// The first pipeline asked for (the sky's) is refused: the sky is missing from the first
// frame only, and the refusal is said once.
TEST_F(EngineFaultTest, RefusedPipelineSkipsThatDrawOnceAndLaterFramesDrawIt) {
  Traces log;
  DemoScene demo;
  SetUpArmed(demo, "vkCreateGraphicsPipelines:1");
  pipeline_state_t* p = demo.engine->GetPipeline();
  Frame(demo);
  const Image first = ReadBackBuffer(p);
  Frame(demo);
  const Image second = ReadBackBuffer(p);
  ASSERT_EQ(first.width, unsigned(Width));
  ASSERT_EQ(second.width, unsigned(Width));
  // A corner away from the cubes and lines: the clear colour without the sky.
  const Pixel skipped = Median(first, 8, 8), drawn = Median(second, 8, 8);
  EXPECT_EQ(skipped.r, 84);
  EXPECT_EQ(skipped.g, 84);
  EXPECT_EQ(skipped.b, 84);
  EXPECT_TRUE(drawn.r != 84 || drawn.g != 84 || drawn.b != 84) << "the sky is drawn in the second frame";
  EXPECT_EQ(Count(log.Text(), L"the driver refused a pipeline"), 1u);
  ExpectCleanTearDown(demo, log);
}

}  // namespace
