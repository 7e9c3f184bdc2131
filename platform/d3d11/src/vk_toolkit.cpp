/*
 * Creates buffers and images with memory bound to them, records pipeline barriers, and runs
 * one-shot command submissions on a VulkanDevice. The create helpers make the object, query its
 * memory requirements, allocate through vk.Allocate and bind at offset 0, undoing each step on
 * failure so the outputs come back null and empty. SubmitOnce records the caller's commands and
 * then a full barrier into a command buffer from a new pool, submits it, and hands the pool to
 * DestroyAfter with the submission's serial. UploadOnce fills an Upload-kind staging buffer on the
 * host, copies from it in a one-shot, and hands the buffer to DestroyAfter under the same serial.
 */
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
  // Binds at offset 0 of the whole allocation; the failure path frees that allocation outright, so
  // it serves this buffer alone.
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
  // Images always get DeviceLocal memory; no host-visible kind is offered here.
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
  // Without an image this is a global memory barrier over all memory; with one it is an image
  // barrier that also changes layout.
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
  // Ignored on both sides, so no queue-family ownership transfer takes place.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image->image;
  b.subresourceRange = image->range;
  vkCmdPipelineBarrier(cb, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

VkResult SubmitOnce(VulkanDevice& vk, const std::function<void(VkCommandBuffer)>& record, uint64_t* serial) {
  // Zeroed first so every early return reports that nothing was submitted.
  if (serial) *serial = 0;
  if (vk.Lost()) return VK_ERROR_DEVICE_LOST;
  // A pool of its own, so that one-shots on several threads record at once, and the
  // command buffer goes with its pool.
  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = vk.queueFamily;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (VkResult r = vkCreateCommandPool(vk.device, &pci, nullptr, &pool); r != VK_SUCCESS) return r;
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkResult r = vkAllocateCommandBuffers(vk.device, &ai, &cb);
  if (r == VK_SUCCESS) {
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    r = vkBeginCommandBuffer(cb, &bi);
  }
  if (r == VK_SUCCESS) {
    record(cb);
    // Outside any render pass, a barrier's second scope is everything later in
    // submission order on the queue, later submissions included.
    Barrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
            VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
    r = vkEndCommandBuffer(cb);
  }
  if (r != VK_SUCCESS) {
    // Destroying the pool frees the command buffer with it; nothing was submitted yet.
    vkDestroyCommandPool(vk.device, pool, nullptr);
    return r;
  }
  // A submission the driver refuses loses the device; its serial is never signalled, so
  // the pool waits for the device's destruction.
  const uint64_t submitted = vk.Submit(cb);
  vk.DestroyAfter(submitted, VK_OBJECT_TYPE_COMMAND_POOL, pool);
  if (serial) *serial = submitted;
  // Submit returns only a serial, so a refused submission shows up here as a lost device.
  return vk.Lost() ? VK_ERROR_DEVICE_LOST : VK_SUCCESS;
}

VkResult UploadOnce(VulkanDevice& vk, VkDeviceSize size, const std::function<void(uint8_t*)>& fill,
                    const std::function<void(VkCommandBuffer, VkBuffer)>& copy) {
  VkBuffer staging = VK_NULL_HANDLE;
  GpuMemory memory;
  VkResult r = CreateBuffer(vk, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryKind::Upload, &staging, &memory);
  if (r != VK_SUCCESS) return r;
  // Relies on the Upload kind leaving memory.mapped set; fill may write up to size bytes there.
  fill(static_cast<uint8_t*>(memory.mapped));
  uint64_t serial = 0;
  r = SubmitOnce(
      vk, [&](VkCommandBuffer cb) { copy(cb, staging); }, &serial);
  // Queued even when SubmitOnce failed; serial is then 0, because SubmitOnce zeroes it before any
  // early return.
  vk.DestroyAfter(serial, VK_OBJECT_TYPE_BUFFER, staging, memory.memory);
  return r;
}

}  // namespace zr::d3d11
