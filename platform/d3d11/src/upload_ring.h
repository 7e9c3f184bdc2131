// The upload ring: host-visible chunks that updates are written into and that renamed
// buffers live in until the submission copies them home. The recording fills one chunk
// after another; a chunk is reused once the submission that read it has completed.
#pragma once

#include <cstdint>
#include <vector>

#include "vk_device.h"

namespace zr::d3d11 {

class UploadRing {
 public:
  struct Slice {
    VkBuffer buffer;
    VkDeviceSize offset;
    uint8_t* data;
  };

  explicit UploadRing(VulkanDevice& vk) : vk_(vk) {}
  // The GPU must be done with every chunk (the queue idle).
  ~UploadRing();
  UploadRing(const UploadRing&) = delete;
  UploadRing& operator=(const UploadRing&) = delete;

  // `size` bytes at a multiple of `align` (at least 16) for the recording; says once
  // when no memory can be had.
  [[nodiscard]] VkResult Allocate(VkDeviceSize size, VkDeviceSize align, Slice* out);
  // The chunks the recording used are read by the submission `serial`.
  void Submitted(uint64_t serial);
  // Bytes the recording has asked for since its last submission.
  VkDeviceSize BytesInRecording() const { return bytesInRecording_; }

 private:
  struct Chunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuMemory memory;
    VkDeviceSize used = 0;
    uint64_t serial = 0;
    bool inRecording = false;
  };

  VulkanDevice& vk_;
  std::vector<Chunk> chunks_;
  size_t current_ = SIZE_MAX;  // the chunk being filled
  VkDeviceSize bytesInRecording_ = 0;
  bool failureSaid_ = false;
};

}  // namespace zr::d3d11
