/*
 * Reads textures and buffers back to the CPU the way an application would, through staging copies
 * made on the context's own device, and counts Vulkan validation messages around a test. ReadBack
 * resolves a multisampled texture into a single-sampled copy first, then copies the chosen
 * subresource into a staging texture and maps it row by row. NoValidationMessages compares the
 * message count taken at its construction with the count at its destruction. DeviceTest makes a
 * debug hardware device at feature level 11_0 and releases it in TearDown, which runs before the
 * fixture's validation member is destroyed and looks.
 */
#include "toolkit/gpu.h"

#include <zr_d3d11.h>

#include <algorithm>
#include <cstring>

namespace zr::test {

Image ReadBack(ID3D11DeviceContext* context, ID3D11Texture2D* texture, UINT subresource) {
  Image image;
  if (!texture) {
    ADD_FAILURE() << "no texture to read back";
    return image;
  }
  Com<ID3D11Device> device;
  context->GetDevice(device.Put());
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // Subresource indices count mips within each array slice, so the remainder is the mip level;
  // with 3 mips, subresource 4 is slice 1, mip 1.
  const UINT level = subresource % desc.MipLevels;
  D3D11_TEXTURE2D_DESC single = desc;
  // Halving per level, clamped at 1: width 64 at level 3 gives 8, and width 5 at level 3 gives 0
  // and so 1.
  single.Width = std::max(1u, desc.Width >> level);
  single.Height = std::max(1u, desc.Height >> level);
  single.MipLevels = 1;
  single.ArraySize = 1;
  // The copy of the one subresource is single-sampled and unbound, a plain default texture usable
  // as a resolve target.
  single.SampleDesc = {1, 0};
  single.Usage = D3D11_USAGE_DEFAULT;
  single.BindFlags = 0;
  single.CPUAccessFlags = 0;
  single.MiscFlags = 0;
  // A multisampled subresource is resolved into a single-sampled texture first.
  Com<ID3D11Texture2D> resolved;
  ID3D11Texture2D* source = texture;
  UINT sourceSubresource = subresource;
  if (desc.SampleDesc.Count > 1) {
    EXPECT_EQ(device->CreateTexture2D(&single, nullptr, resolved.Put()), S_OK);
    // On failure the empty image is returned, and the EXPECT above has already failed the test.
    if (!resolved) return image;
    context->ResolveSubresource(resolved.Get(), 0, texture, subresource, desc.Format);
    source = resolved.Get();
    sourceSubresource = 0;
  }
  D3D11_TEXTURE2D_DESC stagingDesc = single;
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Com<ID3D11Texture2D> staging;
  EXPECT_EQ(device->CreateTexture2D(&stagingDesc, nullptr, staging.Put()), S_OK);
  if (!staging) return image;
  // The whole subresource goes to the staging texture's only subresource at its origin.
  context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, source, sourceSubresource, nullptr);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  if (!mapped.pData) return image;
  image.width = single.Width;
  image.height = single.Height;
  image.texels.resize(size_t{single.Width} * single.Height);
  // RowPitch may be wider than a row of texels, so each row is copied on its own, Width * 4 bytes,
  // since texels are 32-bit.
  for (UINT y = 0; y < single.Height; ++y)
    std::memcpy(&image.texels[size_t{y} * single.Width],
                static_cast<const uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch, size_t{single.Width} * 4);
  context->Unmap(staging.Get(), 0);
  return image;
}

std::vector<uint8_t> ReadBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer) {
  std::vector<uint8_t> bytes;
  if (!buffer) {
    ADD_FAILURE() << "no buffer to read back";
    return bytes;
  }
  Com<ID3D11Device> device;
  context->GetDevice(device.Put());
  D3D11_BUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  // Same size, staging usage, no bind flags, CPU read access.
  const D3D11_BUFFER_DESC stagingDesc{desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  Com<ID3D11Buffer> staging;
  EXPECT_EQ(device->CreateBuffer(&stagingDesc, nullptr, staging.Put()), S_OK);
  if (!staging) return bytes;
  context->CopyResource(staging.Get(), buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  if (!mapped.pData) return bytes;
  // Exactly ByteWidth bytes are copied out.
  bytes.assign(static_cast<const uint8_t*>(mapped.pData), static_cast<const uint8_t*>(mapped.pData) + desc.ByteWidth);
  context->Unmap(staging.Get(), 0);
  return bytes;
}

// Remembers the count so that the destructor sees only messages reported while this object lived.
NoValidationMessages::NoValidationMessages() : before_(zr::d3d11::ValidationMessageCount()) {}

NoValidationMessages::~NoValidationMessages() {
  EXPECT_EQ(zr::d3d11::ValidationMessageCount(), before_)
      << "Vulkan validation messages were reported during the test (see stderr)";
}

void DeviceTest::SetUp() {
  D3D_FEATURE_LEVEL level{};
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG, nullptr, 0,
                              D3D11_SDK_VERSION, device.Put(), &level, context.Put()),
            S_OK);
  // The tests rely on feature level 11_0 exactly.
  ASSERT_EQ(level, D3D_FEATURE_LEVEL_11_0);
}

void DeviceTest::TearDown() {
  // The context goes before the device.
  context.Reset();
  device.Reset();
}

}  // namespace zr::test
