// Devices, object lifetimes, resources and views.
#include <atomic>
#include <thread>

#include "d3d11test.h"

namespace {

using Basics = D3D11Test;

// Clears a 4 by 3 target and expects all 12 texels back in one colour. The 0.5 green channel
// becomes 128 in UNORM, because 0.5 × 255 = 127.5 rounds to nearest.
TEST_F(Basics, ClearAndReadBackThroughAStagingCopy) {
  Com<ID3D11Texture2D> target = MakeTarget(4, 3);
  Com<ID3D11RenderTargetView> rtv = Rtv(target);
  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  context->ClearRenderTargetView(rtv.Get(), color);
  for (uint32_t texel : ReadBack(target.Get()).texels) EXPECT_EQ(texel, Rgba(255, 128, 0, 255));
}

TEST_F(Basics, BuffersKeepInitialDataThroughCopiesAndMaps) {
  // Each case pairs a usage with a bind flag that usage accepts. The immutable case can get its
  // contents only from the initial data.
  struct Case {
    D3D11_USAGE usage;
    UINT bind;
  } cases[] = {{D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER},
               {D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER},
               {D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER},
               {D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER}};
  std::vector<uint32_t> data(64);
  // The product wraps modulo 2^32. Index 0 stays 0 and the other 63 words follow the product, so
  // the 256 bytes are not one repeated value.
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = i * 2654435761u;
  for (const Case& c : cases) {
    // MakeBuffer gives CPU write access only to the dynamic case. ReadBuffer must therefore reach
    // every usage without the buffer being mappable for reading.
    Com<ID3D11Buffer> source = MakeBuffer(c.bind, data.data(), 256, c.usage);
    const std::vector<uint8_t> bytes = ReadBuffer(source.Get());
    // The size is asserted before memcmp, so the compare never reads past a shorter result.
    ASSERT_EQ(bytes.size(), 256u) << "usage " << c.usage;
    EXPECT_EQ(std::memcmp(bytes.data(), data.data(), 256), 0) << "usage " << c.usage;
  }
}

// A texture's initial data goes in by a submission of its own that nothing waits for:
// the next command that reads the texture finds the data all the same, in every level,
// with more textures made in between than the GPU is let fall behind.
TEST_F(Basics, TexturesHoldTheirInitialDataForTheNextCommand) {
  // Forty textures, each with two levels, are all created before the first read-back.
  constexpr uint32_t kTextures = 40;
  // Each texel names its texture, its level and its place.
  auto texel = [](uint32_t t, uint32_t level, uint32_t i) { return (t << 24) | (level << 16) | i; };
  // The texture is 16 × 8 with two levels. Level 0 holds 128 texels and level 1 is 8 × 4 = 32,
  // which are the two sizes the read-back check expects.
  const D3D11_TEXTURE2D_DESC desc{
      16, 8, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  std::vector<Com<ID3D11Texture2D>> textures(kTextures);
  for (uint32_t t = 0; t < kTextures; ++t) {
    std::vector<uint32_t> levels[2] = {std::vector<uint32_t>(16 * 8), std::vector<uint32_t>(8 * 4)};
    for (uint32_t level = 0; level < 2; ++level)
      for (uint32_t i = 0; i < levels[level].size(); ++i) levels[level][i] = texel(t, level, i);
    // Row pitch is width × 4 bytes: 64 for level 0 and 32 for level 1. The slice pitch is unused
    // for a 2D texture.
    const D3D11_SUBRESOURCE_DATA init[2] = {{levels[0].data(), 16 * 4, 0}, {levels[1].data(), 8 * 4, 0}};
    ASSERT_EQ(device->CreateTexture2D(&desc, init, textures[t].Put()), S_OK);
  }
  // The loop counts down from 39 to 0 with a post-decrement test, so the texture whose upload was
  // made last is read first.
  for (uint32_t t = kTextures; t-- > 0;) {
    for (uint32_t level = 0; level < 2; ++level) {
      const std::vector<uint32_t> texels = ReadBack(textures[t].Get(), level).texels;
      // A wrong count stops the loop before it indexes past the shorter of the two vectors.
      ASSERT_EQ(texels.size(), level == 0 ? 128u : 32u);
      for (uint32_t i = 0; i < texels.size(); ++i)
        ASSERT_EQ(texels[i], texel(t, level, i)) << "texture " << t << " level " << level << " texel " << i;
    }
  }
}

// Textures released as soon as they are made, with their uploads still on their way,
// with and without initial data, some after the immediate context has copied from them:
// nothing is destroyed while the GPU may use it (the validation layer would say so),
// nothing is left for the device's destruction to find, and the copies read the data.
TEST_F(Basics, TexturesReleasedBeforeTheirUploadsAreDone) {
  // Two 64 × 64 images of one colour each; a row pitch of 64 × 4 = 256 bytes.
  const std::vector<uint32_t> blue(64 * 64, kBlue), green(64 * 64, kGreen);
  const D3D11_SUBRESOURCE_DATA init[2] = {{blue.data(), 64 * 4, 0}, {green.data(), 64 * 4, 0}};
  const D3D11_TEXTURE2D_DESC desc{
      64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture2D> target = MakeTarget(64, 64);
  int lastCopied = -1;
  // Each texture's Com goes out of scope at the end of its own pass. Passes where i is a multiple
  // of 3 create with no data. The others start from init[0] (blue) for even i and init[1] (green)
  // for odd i.
  for (int i = 0; i < 300; ++i) {
    const bool data = i % 3 != 0;
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, data ? &init[i % 2] : nullptr, texture.Put()), S_OK);
    // A copy happens only from textures with data where i % 5 == 1, so i = 1, 11, 16, 26 and so
    // on. The last such i below 300 is 296.
    if (data && i % 5 == 1) {
      context->CopyResource(target.Get(), texture.Get());
      lastCopied = i;
    }
  }
  // With lastCopied = 296, which is even, the texture came from init[0], so every texel must be
  // blue.
  const uint32_t expected = lastCopied % 2 ? kGreen : kBlue;
  for (uint32_t texel : ReadBack(target.Get()).texels) ASSERT_EQ(texel, expected);
}

TEST_F(Basics, DynamicBufferWriteDiscardReplacesContents) {
  std::vector<uint8_t> zeros(64, 0), ones(64, 0xAB);
  // The buffer starts as 64 zero bytes, and only the dynamic usage gets CPU write access from
  // MakeBuffer.
  Com<ID3D11Buffer> dynamic = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, zeros.data(), 64, D3D11_USAGE_DYNAMIC);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // A discard map hands out contents that need not match the old ones, so all 64 bytes are written
  // before Unmap.
  ASSERT_EQ(context->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  std::memcpy(mapped.pData, ones.data(), 64);
  context->Unmap(dynamic.Get(), 0);
  // The read-back must show the 0xAB bytes from the discard, not the zeros the buffer was created
  // with.
  EXPECT_EQ(ReadBuffer(dynamic.Get()), ones);
  // Reading a dynamic buffer, or discarding a staging one, is refused.
  D3D11_BUFFER_DESC sd{64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  Com<ID3D11Buffer> staging;
  // A staging buffer with CPU read access and no bind flags. It is created only so its discard map
  // can be refused.
  ASSERT_EQ(device->CreateBuffer(&sd, nullptr, staging.Put()), S_OK);
  // MakeBuffer gave the dynamic buffer write access only, so a READ map returns E_INVALIDARG.
  EXPECT_EQ(context->Map(dynamic.Get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
  EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
}

TEST_F(Basics, ViewsKeepTheirResourceAliveAndObjectsDieAtTheirLastRelease) {
  Com<ID3D11Texture2D> target = MakeTarget(2, 2);
  // A raw pointer, so each reference count the view returns can be checked by hand.
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(target.Get(), nullptr, &rtv), S_OK);
  target.Reset();  // the view still holds the texture
  ID3D11Resource* resource = nullptr;
  // GetResource adds a reference to the texture, which the Release below gives back.
  rtv->GetResource(&resource);
  ASSERT_NE(resource, nullptr);
  D3D11_RESOURCE_DIMENSION dim;
  resource->GetType(&dim);
  EXPECT_EQ(dim, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
  EXPECT_EQ(resource->Release(), 0u);  // only the view's private reference is left
  const float white[4] = {1, 1, 1, 1};
  // Clearing through the view after the texture's last outside reference is gone needs the texture
  // still alive.
  context->ClearRenderTargetView(rtv, white);
  // The view was created with a count of 1, so AddRef makes it 2 and the two Releases bring it
  // back to 1 and then 0.
  EXPECT_EQ(rtv->AddRef(), 2u);
  EXPECT_EQ(rtv->Release(), 1u);
  EXPECT_EQ(rtv->Release(), 0u);
}

TEST_F(Basics, QueryInterfaceAnswersForTheInterfacesAnObjectHas) {
  Com<ID3D11Texture2D> texture = MakeTarget(2, 2);
  Com<ID3D11Resource> resource;
  // A texture is also a resource, so this query succeeds, while the buffer query below fails with
  // E_NOINTERFACE.
  EXPECT_EQ(texture->QueryInterface(__uuidof(ID3D11Resource), reinterpret_cast<void**>(resource.Put())), S_OK);
  Com<ID3D11Buffer> buffer;
  EXPECT_EQ(texture->QueryInterface(__uuidof(ID3D11Buffer), reinterpret_cast<void**>(buffer.Put())), E_NOINTERFACE);
  Com<ID3D11Debug> debug;
  EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(debug.Put())), S_OK);
  // Lists the objects the device still holds, this texture among them, with full detail.
  EXPECT_EQ(debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL), S_OK);
  Com<ID3D11Device> parent;
  texture->GetDevice(parent.Put());
  // GetDevice must return the same device pointer the fixture created the texture with.
  EXPECT_EQ(parent.Get(), device.Get());
}

// The formats DDS files bring, each created with data and viewed for sampling.
TEST_F(Basics, EveryTextureFileFormatCanBeCreatedAndViewed) {
  const DXGI_FORMAT formats[] = {
      DXGI_FORMAT_R8G8B8A8_UNORM,    DXGI_FORMAT_B8G8R8A8_UNORM,     DXGI_FORMAT_B8G8R8X8_UNORM,
      DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R16G16_UNORM,       DXGI_FORMAT_R32_FLOAT,
      DXGI_FORMAT_B5G5R5A1_UNORM,    DXGI_FORMAT_B5G6R5_UNORM,       DXGI_FORMAT_B4G4R4A4_UNORM,
      DXGI_FORMAT_R8_UNORM,          DXGI_FORMAT_R16_UNORM,          DXGI_FORMAT_R8G8_UNORM,
      DXGI_FORMAT_A8_UNORM,          DXGI_FORMAT_BC1_UNORM,          DXGI_FORMAT_BC2_UNORM,
      DXGI_FORMAT_BC3_UNORM,         DXGI_FORMAT_BC4_UNORM,          DXGI_FORMAT_BC4_SNORM,
      DXGI_FORMAT_BC5_UNORM,         DXGI_FORMAT_BC5_SNORM,          DXGI_FORMAT_R8G8_B8G8_UNORM,
      DXGI_FORMAT_G8R8_G8B8_UNORM,   DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_SNORM,
      DXGI_FORMAT_R16_FLOAT,         DXGI_FORMAT_R16G16_FLOAT,       DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32_FLOAT,      DXGI_FORMAT_R32G32B32A32_FLOAT,
  };
  // 8 × 8 × 16 = 1024 bytes covers level 0 at 16 bytes a texel, the widest formats here. Narrower
  // formats read only a prefix of it.
  std::vector<uint8_t> data(8 * 8 * 16, 0x5A);
  for (DXGI_FORMAT f : formats) {
    D3D11_TEXTURE2D_DESC desc{8, 8, 2, 1, f, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Both levels point at the same bytes. Row pitches of 128 and 64 are 8 and 4 texels of 16
    // bytes.
    D3D11_SUBRESOURCE_DATA init[2] = {{data.data(), 8 * 16, 0}, {data.data(), 4 * 16, 0}};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, init, texture.Put()), S_OK) << "format " << f;
    // A failed create leaves texture null, so the view steps are skipped and the next format is
    // still tried.
    if (!texture) continue;
    Com<ID3D11ShaderResourceView> srv;
    EXPECT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), S_OK) << "format " << f;
    D3D11_SHADER_RESOURCE_VIEW_DESC vd;
    srv->GetDesc(&vd);
    EXPECT_EQ(vd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
    // A null view description covers the whole mip chain, which is both levels here.
    EXPECT_EQ(vd.Texture2D.MipLevels, 2u);
  }
}

TEST_F(Basics, ViewDimensionsOfEveryTextureKind) {
  // 16 × 16 × 4 × 6 = 6144 bytes, enough for any one subresource made below.
  std::vector<uint8_t> data(16 * 16 * 4 * 6, 0);
  // Every subresource points at the same bytes, with a row pitch of 64 (16 texels × 4) and a slice
  // pitch of 1024 (16 rows).
  auto init = [&](size_t n) { return std::vector<D3D11_SUBRESOURCE_DATA>(n, {data.data(), 64, 64 * 16}); };
  // Width 16, one mip level, three array slices. Having more than one slice is why its default
  // view is a 1D array.
  D3D11_TEXTURE1D_DESC d1{16, 1, 3, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture1D> t1;
  ASSERT_EQ(device->CreateTexture1D(&d1, init(3).data(), t1.Put()), S_OK);
  // Twelve slices with the cube flag make two cubes, so the default view is a cube array. It is
  // created without data because a mip count of 0 leaves the level count to the device.
  D3D11_TEXTURE2D_DESC cube{16,
                            16,
                            0,
                            12,
                            DXGI_FORMAT_R8G8B8A8_UNORM,
                            {1, 0},
                            D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE,
                            0,
                            D3D11_RESOURCE_MISC_TEXTURECUBE};
  Com<ID3D11Texture2D> tc;
  ASSERT_EQ(device->CreateTexture2D(&cube, nullptr, tc.Put()), S_OK);
  tc->GetDesc(&cube);
  // For 16 × 16, the chain is 16, 8, 4, 2, 1: five levels.
  EXPECT_EQ(cube.MipLevels, 5u);  // 0 asks for the whole chain
  // An 8 × 8 × 4 volume. One subresource with a 64-byte row pitch and a 1024-byte slice pitch
  // stays within the 6144 bytes.
  D3D11_TEXTURE3D_DESC d3{8, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                          0, 0};
  Com<ID3D11Texture3D> t3;
  ASSERT_EQ(device->CreateTexture3D(&d3, init(1).data(), t3.Put()), S_OK);
  struct Case {
    ID3D11Resource* resource;
    D3D11_SRV_DIMENSION expected;
  } cases[] = {{t1.Get(), D3D11_SRV_DIMENSION_TEXTURE1DARRAY},
               {tc.Get(), D3D11_SRV_DIMENSION_TEXTURECUBEARRAY},
               {t3.Get(), D3D11_SRV_DIMENSION_TEXTURE3D}};
  for (const Case& c : cases) {
    Com<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(c.resource, nullptr, srv.Put()), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC vd;
    srv->GetDesc(&vd);
    EXPECT_EQ(vd.ViewDimension, c.expected);
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC one{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBE, {}};
  // A single-cube view of the array's first cube, covering levels 1 and 2.
  one.TextureCube = {1, 2};
  Com<ID3D11ShaderResourceView> faces;
  EXPECT_EQ(device->CreateShaderResourceView(tc.Get(), &one, faces.Put()), S_OK);
  // Levels 4 and 5 are asked for, but a five-level chain ends at level 4.
  one.TextureCube = {4, 2};  // past the last level
  EXPECT_EQ(device->CreateShaderResourceView(tc.Get(), &one, faces.Put()), E_INVALIDARG);
}

TEST_F(Basics, FourteenThreadsCreateObjectsAtOnce) {
  Com<ID3DBlob> vs = Compile("color.hlsl", "VS", "vs_5_0");
  Com<ID3DBlob> ps = Compile("color.hlsl", "PS", "ps_5_0");
  std::atomic<int> failures{0};
  // One slot per thread, each written only by its own thread, so no lock is needed.
  std::vector<ID3D11RasterizerState*> states(14, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 14; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        Com<ID3D11Buffer> cb;
        D3D11_BUFFER_DESC bd{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        // An atomic counter, because all 14 threads add to it at once.
        if (device->CreateBuffer(&bd, nullptr, cb.Put()) != S_OK) ++failures;
        D3D11_TEXTURE2D_DESC td{
            16, 16, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {8, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
        Com<ID3D11Texture2D> depth;
        Com<ID3D11DepthStencilView> dsv;
        if (device->CreateTexture2D(&td, nullptr, depth.Put()) != S_OK ||
            device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put()) != S_OK)
          ++failures;
        const std::vector<uint32_t> texels(32 * 32, kGreen);
        const D3D11_SUBRESOURCE_DATA init{texels.data(), 32 * 4, 0};
        const D3D11_TEXTURE2D_DESC rgba{
            32, 32, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        Com<ID3D11Texture2D> sampled;
        if (device->CreateTexture2D(&rgba, &init, sampled.Put()) != S_OK) ++failures;
        Com<ID3D11VertexShader> v;
        Com<ID3D11PixelShader> p;
        Com<ID3D11InputLayout> layout;
        if (device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, v.Put()) != S_OK ||
            device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, p.Put()) != S_OK ||
            device->CreateInputLayout(kColorLayout, 2, vs->GetBufferPointer(), vs->GetBufferSize(), layout.Put()) !=
                S_OK)
          ++failures;
        D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              0,
                              0,
                              D3D11_COMPARISON_NEVER,
                              {244, 66, 188, 1},
                              0,
                              D3D11_FLOAT32_MAX};
        Com<ID3D11SamplerState> sampler;
        if (device->CreateSamplerState(&sd, sampler.Put()) != S_OK) ++failures;
        Com<ID3D11DeviceContext> deferred;
        // Each round also makes a deferred context, which goes out of scope at the end of the
        // round.
        if (device->CreateDeferredContext(0, deferred.Put()) != S_OK) ++failures;
      }
      D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, TRUE, TRUE};
      // Every thread asks for the same rasterizer description. The check below needs the device to
      // hand back one shared object for equal descriptions.
      if (device->CreateRasterizerState(&rd, &states[t]) != S_OK) ++failures;
    });
  }
  // All threads are joined before failures and states are read, so every write is finished.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (ID3D11RasterizerState* s : states) {
    EXPECT_EQ(s, states[0]);
    // Each successful create gave its slot a reference, so each non-null slot is released once.
    if (s) s->Release();
  }
}

}  // namespace
