// The demonstration scene driven frame by frame: its set-up, the tap keys, the report
// key and the resize reaction.
#include <gtest/gtest.h>

#include <DirectXMath.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/demoscene.h"
#include "app/windowproc.h"
#include "enginetest.h"

using namespace DirectX;
using namespace enginetest;

namespace {

// Key-state slots that SetKey and ClearKey act on; the tests use them as the 0, 7 and 8 keys, as
// the test names say.
constexpr int KeyReport = 22, KeyTurnTo = 19, KeyLookAt = 20;

class DemoSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::srand(1);  // the C runtime's state at start-up: never seeded
    // The scene's set-up draws its cube positions from rand after the seed of 1, so
    // SetUpBuildsTheScene can replay the same sequence.
    Demo.SetUp(Window.Handle, 320, 240);
  }
  void TearDown() override {
    // Each key is released before the scene is torn down, so no key state outlives a test.
    for (int slot : {KeyReport, KeyTurnTo, KeyLookAt}) ClearKey(slot);
    Demo.TearDown();
  }
  // Frames with the key held, then released.
  void Hold(int slot, int frames) {
    SetKey(slot);
    for (int i = 0; i < frames; ++i) Demo.RunFrame();
    ClearKey(slot);
  }
  bool WaitForGate() {
    // Polls at most 300 times, 10 ms apart (about 3 s), and then reports the gate's state as it
    // is.
    for (int i = 0; i < 300 && !Demo.Key7->IsReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Demo.Key7->IsReady();
  }

  // Members are built in this order and destroyed in reverse, so the data directory stays current,
  // traces are collected and the window exists for the whole of Demo's life.
  CurrentDirectory Here{ZR_APP_DIR};
  Traces Log;
  NoValidationMessages Clean;
  TestWindow Window{320, 240};
  DemoScene Demo;
};

TEST_F(DemoSceneTest, SetUpBuildsTheScene) {
  ASSERT_EQ(Demo.Scene.size(), 2u);
  EXPECT_EQ(Demo.Scene[0], Demo.Skybox.get());
  EXPECT_EQ(Demo.Scene[1], Demo.CubeDynamic.get());
  EXPECT_NE(*Demo.Skybox->GetTextureView(), nullptr);
  // Instance 0 plus the 100 placed from the random sequence.
  ASSERT_EQ(Demo.CubeDynamic->Instances.size(), 101u);
  std::srand(1);
  // Each instance takes three draws, x then y then z, each reduced to 0..99, in instance order
  // from 1.
  for (uint32_t i = 1; i <= 100; ++i) {
    const float x = float(std::rand() % 100), y = float(std::rand() % 100), z = float(std::rand() % 100);
    const XMFLOAT3 p = Demo.CubeDynamic->GetInstancePosition(i);
    EXPECT_EQ(p.x, x) << i;
    EXPECT_EQ(p.y, y) << i;
    EXPECT_EQ(p.z, z) << i;
  }
  ASSERT_EQ(Demo.engine->DirectionalLights.size(), 1u);
  EXPECT_EQ(Demo.engine->DirectionalLights[0], Demo.Sun->GetLight());
  EXPECT_TRUE(Demo.engine->PointLights.empty());
  EXPECT_TRUE(Demo.engine->SpotLights.empty());
  for (int i = 0; i < 3; ++i) Demo.RunFrame();
  // Any trace containing "hr=" counts as a failure during set-up or the first frames.
  EXPECT_EQ(Log.Text().find(L"hr="), std::wstring::npos) << "unexpected failure traces";
}

TEST_F(DemoSceneTest, HoldingSevenFlipsTurnToOncePerFrame) {
  // TurnTo flips on every held frame, starting off: after a cumulative odd count (1, 3) it is on,
  // after an even one (6, 10) off.
  const struct {
    int frames;
    bool enabled;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}};  // cumulative: 1, 3, 6, 10 frames
  for (const auto& c : cases) {
    Hold(KeyTurnTo, c.frames);
    EXPECT_EQ(Demo.TurnToEnabled, c.enabled) << c.frames;
    EXPECT_FALSE(Demo.Key7->IsReady()) << "holding 7 closes the gate";
  }
}

TEST_F(DemoSceneTest, EightLooksAtTheCubeOnlyWhenTheGateIsOpen) {
  // Squared distance of the world origin from the camera's forward axis in view space; it is near
  // zero when the camera faces the cube.
  auto centreOfCube = [&] {
    const XMVECTOR clip = XMVector4Transform(XMVectorSet(0, 0, 0, 1), Demo.Camera1->GetView());
    return XMVectorGetX(clip) * XMVectorGetX(clip) + XMVectorGetY(clip) * XMVectorGetY(clip);
  };
  Demo.Camera1->LookAt(XMVectorSet(10, 3, 0, 1));  // face away from the cube first
  // The gate is closed first, so the press below must leave the view untouched.
  Demo.Key7->Reset();
  const XMMATRIX before = Demo.Camera1->GetView();
  Hold(KeyLookAt, 1);
  XMFLOAT4X4 a, b;
  XMStoreFloat4x4(&a, before);
  XMStoreFloat4x4(&b, Demo.Camera1->GetView());
  // A bitwise comparison: any change to the view matrix fails.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << "8 acted with the gate closed";

  // Pressing 8 again is only meaningful once the gate has reopened.
  ASSERT_TRUE(WaitForGate());
  Hold(KeyLookAt, 1);
  EXPECT_LT(centreOfCube(), 1e-4f) << "the cube is straight ahead";
  EXPECT_FALSE(Demo.Key7->IsReady()) << "8 closes the gate again";
}

TEST_F(DemoSceneTest, ZeroReportsLiveObjectsEveryFrameHeld) {
  Demo.RunFrame();
  EXPECT_FALSE(Log.Contains(L"Live"));
  Hold(KeyReport, 1);
  ID3D11Debug* const debug = Demo.engine->GetPipeline()->pDeviceDebug;
  ASSERT_NE(debug, nullptr);
  const std::wstring once = Log.Text();
  EXPECT_NE(once.find(L"Live"), std::wstring::npos);
  Hold(KeyReport, 1);
  // The debug interface is fetched once and kept across reports.
  EXPECT_EQ(Demo.engine->GetPipeline()->pDeviceDebug, debug) << "obtained once";
  // Holding 0 for another frame appends a second report, so the log grows.
  EXPECT_GT(Log.Text().size(), once.size()) << "reported again";
}

TEST_F(DemoSceneTest, ResizeReachesTheTargetsAndTheProjection) {
  Demo.OnWindowResized(400, 300);
  D3D11_TEXTURE2D_DESC back;
  Demo.engine->GetPipeline()->BackBuffer->GetDesc(&back);
  EXPECT_EQ(back.Width, 400u);
  EXPECT_EQ(back.Height, 300u);
  // 400 / 300 gives an aspect of about 1.333, so the camera's projection follows the new size.
  EXPECT_FLOAT_EQ(Demo.Camera1->GetAspectRatio(), 400.0f / 300.0f);
  Demo.RunFrame();
}

TEST(DemoSceneText, ControlsAreWrittenExactly) {
  DemoScene demo;
  ::testing::internal::CaptureStdout();
  demo.PrintControls();
  const std::string text = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(text,
            "# Controls\n## Camera Movement\n* Foward Movment - W\n* Backwards Movement - S\n* Strafe Left - A\n"
            "* Strafe Right - D\n* Up Movement - R\n* Down Movement - F\n* Look Around - Left Click(Hold)\n"
            "* Roll Left - Q\n* Roll Right - E\n* Decrease Near Plane - 1 (Hold)\n* Increase Near Plane - 2 (Hold)\n"
            "* Decrease Far Plane - 3 (Hold)   **Note may take some time since far plane is default 100\n"
            "* Increase Far Plane - 4 (Hold)\n* Zoom Out - 5 (Hold)\n* Zoom In - 6 (Hold)\n"
            "* Toggle Turn To Turn To(Tap) - 7\n* Look At (Tap) - 8\n\n* Translate Cube\n* +X - Arrow Left\n"
            "* -X - Arrow Right\n* +Z Axis - Arrow Up\n* -Z Axis - Arrow Down\n\n* Rotate Cube\n"
            "* Add / Subtract - Rotate Y Axis");
}

TEST(DemoSceneText, ResizeBeforeSetUpChangesNothing) {
  // Never set up, so there is no engine or camera for the resize to reach.
  DemoScene demo;
  demo.OnWindowResized(400, 300);
  EXPECT_EQ(demo.ActiveEngine, nullptr);
  EXPECT_EQ(demo.ActiveCamera, nullptr);
}

}  // namespace
