// The upload ring: host-visible chunks that updates are written into and that renamed
// buffers live in. The recording fills one chunk after another; a chunk is reused once no
// renamed buffer holds it and the last submission that could read it has completed.
#pragma once

#include <cstdint>
#include <memory>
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

  // What a buffer renamed into a chunk keeps while its contents are there: the chunk is
  // not reused while a hold on it is left. A hold may be dropped on any thread.
  using Hold = std::shared_ptr<const void>;

  explicit UploadRing(VulkanDevice& vk) : vk_(vk) {}
  // The GPU must be done with every chunk (the queue idle).
  ~UploadRing();
  UploadRing(const UploadRing&) = delete;
  UploadRing& operator=(const UploadRing&) = delete;

  // `size` bytes at a multiple of `align` (at least 16) for the recording; says once
  // when no memory can be had.
  [[nodiscard]] VkResult Allocate(VkDeviceSize size, VkDeviceSize align, Slice* out);
  // A hold on the chunk of the last allocation.
  Hold HoldLast() const { return chunks_[current_]; }
  // How many chunks renamed buffers hold.
  size_t HeldChunks() const;
  // The chunks the recording used, and those held, are read by the submission `serial`.
  void Submitted(uint64_t serial);
  // Bytes the recording has asked for since its last submission.
  VkDeviceSize BytesInRecording() const { return bytesInRecording_; }

 private:
  struct Chunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuMemory memory;
    VkDeviceSize used = 0;
    uint64_t serial = 0;
    // The recording may read it: it was filled in it, or held when it began (which every
    // held chunk is, so a chunk in no recording is held by nothing).
    bool inRecording = false;
  };
  static bool Held(const std::shared_ptr<Chunk>& c) { return c.use_count() > 1; }

  VulkanDevice& vk_;
  std::vector<std::shared_ptr<Chunk>> chunks_;
  size_t current_ = SIZE_MAX;  // the chunk being filled
  VkDeviceSize bytesInRecording_ = 0;
  bool failureSaid_ = false;
};

}  // namespace zr::d3d11
