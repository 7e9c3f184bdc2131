/*
 * Hands out pieces of mapped host-visible chunks to the recording: Allocate bumps an offset in the
 * current chunk, and when that chunk is full it takes the first chunk that is out of every
 * recording, done on the GPU and big enough, or creates a new one. Submitted stamps every chunk
 * the recording touched with the submission's serial and ends the recording, so the next Allocate
 * starts a fresh search.
 */
#include "upload_ring.h"

#include <algorithm>

#include "vk_toolkit.h"

namespace zr::d3d11 {
namespace {

// 4 MiB; a single request larger than this gets a chunk of exactly its own size.
constexpr VkDeviceSize kChunkSize = 4 << 20;

}  // namespace

UploadRing::~UploadRing() {
  for (const auto& c : chunks_) {
    vkDestroyBuffer(vk_.device, c->buffer, nullptr);
    vkFreeMemory(vk_.device, c->memory.memory, nullptr);
  }
}

VkResult UploadRing::Allocate(VkDeviceSize size, VkDeviceSize align, Slice* out) {
  // The byte count grows even when the allocation below fails.
  align = std::max<VkDeviceSize>(align, 16);
  bytesInRecording_ += size;
  if (current_ != SIZE_MAX) {
    Chunk& c = *chunks_[current_];
    // Rounds the used end up to the alignment, e.g. used 100 and align 16 give offset 112.
    VkDeviceSize at = (c.used + align - 1) / align * align;
    if (at + size <= c.memory.size) {
      c.used = at + size;
      *out = {c.buffer, at, static_cast<uint8_t*>(c.memory.mapped) + at};
      return VK_SUCCESS;
    }
  }
  uint64_t done = vk_.CompletedSerial();
  current_ = SIZE_MAX;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = *chunks_[i];
    // First fit: a reused chunk is filled again from offset 0, whatever it held before.
    if (!c.inRecording && c.serial <= done && c.memory.size >= size) {
      current_ = i;
      break;
    }
  }
  if (current_ == SIZE_MAX) {
    auto c = std::make_shared<Chunk>();
    VkResult r = CreateBuffer(vk_, std::max(kChunkSize, size),
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                              MemoryKind::Upload, &c->buffer, &c->memory);
    if (r != VK_SUCCESS) {
      if (!failureSaid_) DebugPrint("D3D11 ERROR: no memory for the data of an update or a draw: it is dropped\n");
      failureSaid_ = true;
      return r;
    }
    chunks_.push_back(std::move(c));
    current_ = chunks_.size() - 1;
  }
  Chunk& c = *chunks_[current_];
  c.inRecording = true;
  c.used = size;
  *out = {c.buffer, 0, static_cast<uint8_t*>(c.memory.mapped)};
  return VK_SUCCESS;
}

size_t UploadRing::HeldChunks() const {
  return static_cast<size_t>(std::count_if(chunks_.begin(), chunks_.end(), Held));
}

void UploadRing::Submitted(uint64_t serial) {
  for (const auto& c : chunks_) {
    if (c->inRecording) c->serial = serial;
    // A chunk a renamed buffer still holds stays marked, so it is never picked for reuse and the
    // next Submitted restamps its serial, since later submissions may read it.
    c->inRecording = Held(c);
  }
  current_ = SIZE_MAX;
  bytesInRecording_ = 0;
}

}  // namespace zr::d3d11
