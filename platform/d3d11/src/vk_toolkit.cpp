#include "vk_toolkit.h"

namespace zr::d3d11 {

VkResult CreateBuffer(VulkanDevice& vk, VkDeviceSize size, VkBufferUsageFlags usage, MemoryKind kind, VkBuffer* buffer,
                      GpuMemory* memory) {
  VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bci.size = size;
  bci.usage = usage;
  bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  *memory = {};
  if (VkResult r = vkCreateBuffer(vk.device, &bci, nullptr, buffer); r != VK_SUCCESS) {
    *buffer = VK_NULL_HANDLE;
    return r;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(vk.device, *buffer, &req);
  VkResult r = vk.Allocate(req, kind, memory);
  if (r == VK_SUCCESS) r = vkBindBufferMemory(vk.device, *buffer, memory->memory, 0);
  if (r != VK_SUCCESS) {
    vkDestroyBuffer(vk.device, *buffer, nullptr);
    if (memory->memory) vkFreeMemory(vk.device, memory->memory, nullptr);
    *buffer = VK_NULL_HANDLE;
    *memory = {};
  }
  return r;
}

VkResult CreateImage(VulkanDevice& vk, const VkImageCreateInfo& info, VkImage* image, GpuMemory* memory) {
  *memory = {};
  if (VkResult r = vkCreateImage(vk.device, &info, nullptr, image); r != VK_SUCCESS) {
    *image = VK_NULL_HANDLE;
    return r;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(vk.device, *image, &req);
  VkResult r = vk.Allocate(req, MemoryKind::DeviceLocal, memory);
  if (r == VK_SUCCESS) r = vkBindImageMemory(vk.device, *image, memory->memory, 0);
  if (r != VK_SUCCESS) {
    vkDestroyImage(vk.device, *image, nullptr);
    if (memory->memory) vkFreeMemory(vk.device, memory->memory, nullptr);
    *image = VK_NULL_HANDLE;
    *memory = {};
  }
  return r;
}

void Barrier(VkCommandBuffer cb, VkPipelineStageFlags srcStage, VkAccessFlags srcAccess, VkPipelineStageFlags dstStage,
             VkAccessFlags dstAccess, const ImageTransition* image) {
  if (!image) {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    b.srcAccessMask = srcAccess;
    b.dstAccessMask = dstAccess;
    vkCmdPipelineBarrier(cb, srcStage, dstStage, 0, 1, &b, 0, nullptr, 0, nullptr);
    return;
  }
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = srcAccess;
  b.dstAccessMask = dstAccess;
  b.oldLayout = image->from;
  b.newLayout = image->to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image->image;
  b.subresourceRange = image->range;
  vkCmdPipelineBarrier(cb, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

VkResult UploadOnce(VulkanDevice& vk, VkDeviceSize size, const std::function<void(uint8_t*)>& fill,
                    const std::function<void(VkCommandBuffer, VkBuffer)>& copy) {
  VkBuffer staging = VK_NULL_HANDLE;
  GpuMemory memory;
  VkResult r = CreateBuffer(vk, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryKind::Upload, &staging, &memory);
  if (r != VK_SUCCESS) return r;
  fill(static_cast<uint8_t*>(memory.mapped));
  r = vk.RunOneShot([&](VkCommandBuffer cb) { copy(cb, staging); });
  // Still read by the GPU when the wait failed.
  vk.DestroyLater(VK_OBJECT_TYPE_BUFFER, staging, memory.memory);
  return r;
}

}  // namespace zr::d3d11
