// Primitive::SetTexture on a real device: the DDS file's texels reach the view's texture,
// a failed load keeps the view it had, a later load replaces (and releases) it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <d3d11.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pipeline.h"
#include "scene/primitive.h"
#include "scene/shapes.h"
#include "toolkit/gpu.h"

namespace {

constexpr UINT Size = 2;

// A 2x2 R8G8B8A8 DDS file without the DX10 extension, one mip level.
std::wstring WriteDds(const std::string& name, const std::vector<std::uint32_t>& texels) {
  std::uint32_t header[32] = {};
  header[0] = 0x20534444;  // "DDS "
  header[1] = 124;
  header[2] = 0x1007;  // caps, height, width, pixel format
  header[3] = Size;
  header[4] = Size;
  header[7] = 1;
  header[19] = 32;    // pixel-format size
  header[20] = 0x41;  // RGB with alpha
  header[22] = 32;
  header[23] = 0x000000FF;
  header[24] = 0x0000FF00;
  header[25] = 0x00FF0000;
  header[26] = 0xFF000000;
  header[27] = 0x1000;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zr_scene_" + std::to_string(getpid()) + "_" + name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(texels.data()), texels.size() * 4);
  return path.wstring();
}

class SceneTexture : public zr::test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Pipeline.Device = device.Get();
    Pipeline.Context = context.Get();
    Pipeline.Sync = &Sync;
  }
  void TearDown() override {
    for (const std::wstring& file : Files) std::filesystem::remove(file);
    DeviceTest::TearDown();
  }

  const wchar_t* Dds(const std::string& name, const std::vector<std::uint32_t>& texels) {
    Files.push_back(WriteDds(name, texels));
    return Files.back().c_str();
  }

  // The texels of the view's texture.
  std::vector<std::uint32_t> ReadTexels(ID3D11ShaderResourceView* view) {
    zr::test::Com<ID3D11Resource> resource;
    view->GetResource(resource.Put());
    zr::test::Com<ID3D11Texture2D> texture;
    EXPECT_EQ(resource->QueryInterface(__uuidof(ID3D11Texture2D), texture.PutVoid()), S_OK);
    return texture ? ReadBack(texture.Get()).texels : std::vector<std::uint32_t>{};
  }

  InitSync Sync;
  // Borrows the fixture's device and context.
  pipeline_state_t Pipeline;
  std::vector<std::wstring> Files;
};

TEST_F(SceneTexture, SetTextureLoadsKeepsOnFailureAndReplaces) {
  const std::vector<std::uint32_t> first = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
  const std::vector<std::uint32_t> second = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
  Primitive cube(Cube, &Pipeline, nullptr, false);
  ASSERT_EQ(*cube.GetTextureView(), nullptr);

  cube.SetTexture(Dds("first.dds", first));
  ID3D11ShaderResourceView* view = *cube.GetTextureView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(cube.TextureResource, nullptr);
  EXPECT_EQ(ReadTexels(view), first);

  // A file that does not load is traced and changes nothing.
  cube.SetTexture(L"no_such_texture.dds");
  EXPECT_EQ(*cube.GetTextureView(), view);

  // A new view takes the place of the old one, which is released.
  view->AddRef();
  cube.SetTexture(Dds("second.dds", second));
  ASSERT_NE(*cube.GetTextureView(), nullptr);
  EXPECT_NE(*cube.GetTextureView(), view);
  EXPECT_EQ(ReadTexels(*cube.GetTextureView()), second);
  EXPECT_EQ(view->Release(), 0u);
}

TEST_F(SceneTexture, OwnersReleaseTheirViews) {
  const wchar_t* file = Dds("owned.dds", {1, 2, 3, 4});
  ID3D11ShaderResourceView* fromPrimitive = nullptr;
  {
    Primitive point(Point, &Pipeline, nullptr, false);
    point.SetTexture(file);
    fromPrimitive = point.TextureView;
    ASSERT_NE(fromPrimitive, nullptr);
    fromPrimitive->AddRef();
  }
  EXPECT_EQ(fromPrimitive->Release(), 0u);

  // The sky cube holder loads its texture whatever its kind, and releases it too.
  ID3D11ShaderResourceView* fromHolder = nullptr;
  {
    SkyCubeHolder holder(&Pipeline, Point, file);
    EXPECT_EQ(*holder.GetGeometry(), nullptr);
    fromHolder = *holder.GetTextureView();
    ASSERT_NE(fromHolder, nullptr);
    EXPECT_EQ(ReadTexels(fromHolder), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    fromHolder->AddRef();
  }
  EXPECT_EQ(fromHolder->Release(), 0u);
}

}  // namespace
