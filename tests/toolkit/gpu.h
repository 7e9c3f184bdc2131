// What the tests of the Direct3D 11 layer and of everything drawn through it share: texels
// and buffers read back through staging copies, the check that the Vulkan validation
// layers said nothing, and a fixture with a device and its immediate context.
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "toolkit/com.h"

namespace zr::test {

// An R8G8B8A8 texel as it lies in memory: red in the low byte.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Rows of 32-bit texels, top row first.
struct Image {
  UINT width = 0, height = 0;
  std::vector<uint32_t> texels;
  uint32_t At(UINT x, UINT y) const { return texels[size_t{y} * width + x]; }
};

// One subresource of a texture with 32-bit texels, as the application reads it:
// resolved first when multisampled, copied to a staging texture and mapped. Empty when
// a step failed (which fails the test).
Image ReadBack(ID3D11DeviceContext* context, ID3D11Texture2D* texture, UINT subresource = 0);

// The bytes of a buffer, copied to a staging buffer and mapped.
std::vector<uint8_t> ReadBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer);

// Fails the test when the Vulkan validation layers (on when ZR_VULKAN_VALIDATION=1, as
// every ctest sets) reported anything during the object's lifetime. A fixture declares
// it before the members that hold GPU objects, so that it looks after they have gone.
class NoValidationMessages {
 public:
  NoValidationMessages();
  ~NoValidationMessages();
  NoValidationMessages(const NoValidationMessages&) = delete;
  NoValidationMessages& operator=(const NoValidationMessages&) = delete;

 private:
  uint64_t before_;
};

// A hardware device at feature level 11_0 and its immediate context, made in SetUp
// (fixtures that make them another way, with a swap chain, override SetUp) and released
// in TearDown; validation-clean.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Image ReadBack(ID3D11Texture2D* texture, UINT subresource = 0) {
    return zr::test::ReadBack(context.Get(), texture, subresource);
  }
  std::vector<uint8_t> ReadBuffer(ID3D11Buffer* buffer) { return zr::test::ReadBuffer(context.Get(), buffer); }

  NoValidationMessages validation;
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
};

}  // namespace zr::test
