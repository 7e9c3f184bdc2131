// What a draw sees where nothing is bound: a zero-filled buffer for constant and vertex
// slots, zero images behind a view of every shader-resource dimension, and a sampler.
#pragma once

#include <d3d11.h>

#include "vk_device.h"

namespace zr::d3d11 {

class NullResources {
 public:
  static constexpr VkDeviceSize kBufferSize = 65536;
  static constexpr uint32_t kImageCount = 4;  // 1D, 2D (cube-compatible, 6 layers), 3D, 2D multisampled

  explicit NullResources(VulkanDevice& vk) : vk_(vk) {}
  // The GPU must be done with them (the queue idle).
  ~NullResources();
  NullResources(const NullResources&) = delete;
  NullResources& operator=(const NullResources&) = delete;
  [[nodiscard]] VkResult Init();

  VkBuffer Buffer() const { return buffer_; }
  // The view a shader declared with `dimension` reads where nothing is bound.
  VkImageView View(D3D_SRV_DIMENSION dimension) const;
  VkSampler Sampler() const { return sampler_; }

 private:
  [[nodiscard]] VkResult MakeImages();
  [[nodiscard]] VkResult MakeViews();
  // Zeros into the buffer and the images, which move into the general layout.
  [[nodiscard]] VkResult Clear();

  VulkanDevice& vk_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  GpuMemory bufferMemory_;
  VkImage images_[kImageCount] = {};
  GpuMemory imageMemory_[kImageCount];
  VkImageView views_[D3D_SRV_DIMENSION_BUFFEREX + 1] = {};
  VkSampler sampler_ = VK_NULL_HANDLE;
};

}  // namespace zr::d3d11
