// The small Vulkan toolkit the Direct3D objects are built on, beside VulkanDevice:
// buffers and images made together with their memory, the one pipeline-barrier helper,
// and one-shot submissions, uploads through a staging buffer among them. Everything
// answers a VkResult and leaves nothing behind when it fails.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>

#include "vk_device.h"

namespace zr::d3d11 {

// A buffer of `size` bytes bound to new memory of `kind` (host-visible kinds mapped).
[[nodiscard]] VkResult CreateBuffer(VulkanDevice& vk, VkDeviceSize size, VkBufferUsageFlags usage, MemoryKind kind,
                                    VkBuffer* buffer, GpuMemory* memory);
// An image made from `info` bound to new device-local memory.
[[nodiscard]] VkResult CreateImage(VulkanDevice& vk, const VkImageCreateInfo& info, VkImage* image, GpuMemory* memory);

// An image moving between layouts within a barrier.
struct ImageTransition {
  VkImage image;
  VkImageLayout from, to;
  VkImageSubresourceRange range;
};

// Records one pipeline barrier: the writes `srcAccess` of `srcStage` made available to
// the accesses `dstAccess` of `dstStage`; for all memory, or with `image`, for that
// image while it changes layout.
void Barrier(VkCommandBuffer cb, VkPipelineStageFlags srcStage, VkAccessFlags srcAccess, VkPipelineStageFlags dstStage,
             VkAccessFlags dstAccess, const ImageTransition* image = nullptr);

// Records `record` into a command buffer of its own and submits it, signalling the next
// serial, without waiting for it: a full barrier recorded after `record` orders its work
// before everything submitted to the queue later, and the command buffer goes once the
// submission has completed. `serial`, when given, receives the submission's serial (0
// when nothing was submitted); a caller that reads the results on the host waits for
// it (the submission itself waits only when the GPU has fallen far behind, as every
// submission does). Thread-safe: one-shots record in parallel, and their submissions
// are serialised with every other.
[[nodiscard]] VkResult SubmitOnce(VulkanDevice& vk, const std::function<void(VkCommandBuffer)>& record,
                                  uint64_t* serial = nullptr);

// Fills a staging buffer of `size` bytes with `fill`, then records `copy` from it into
// a one-shot submission. The staging buffer goes once that submission has completed.
[[nodiscard]] VkResult UploadOnce(VulkanDevice& vk, VkDeviceSize size, const std::function<void(uint8_t*)>& fill,
                                  const std::function<void(VkCommandBuffer, VkBuffer)>& copy);

}  // namespace zr::d3d11
