// Runs commands on Vulkan for the immediate context: keeps the bound state, records
// draws, clears, updates and copies, begins and ends dynamic rendering around draws,
// pushes descriptors per draw, and submits. Whole updates of constant, vertex and index
// buffers are renamed into the upload ring (upload_ring.h), where the contents stay across
// submissions: draws and copies read them there, and only a write into the buffer's own
// memory copies them home first. Pipelines come from the pipeline cache
// (pipeline_cache.h), unbound slots read the null resources (null_resources.h).
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "commands.h"
#include "null_resources.h"
#include "pipeline_cache.h"
#include "upload_ring.h"

namespace zr::d3d11 {

class CommandList;

// A buffer's or an image's handle, as the executor notes the accesses to it.
template <typename H>
uint64_t AccessKey(H handle) {
  return reinterpret_cast<uint64_t>(handle);
}

class Executor {
 public:
  explicit Executor(Device* device);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  [[nodiscard]] VkResult Init();

  ContextState state;

  void Run(const Command& command);
  // Runs a command list from the cleared state; afterwards the state is the one from
  // before the list when `restore`, else cleared.
  void RunList(const CommandList& list, bool restore);
  // Submits what has been recorded (nothing when nothing was) and returns the
  // submission's serial (0 for none). A present's submission waits on `wait` (its
  // image's acquisition) before its transfers and signals `signal`.
  uint64_t Flush(VkSemaphore wait = VK_NULL_HANDLE, VkSemaphore signal = VK_NULL_HANDLE);
  // For a present, after everything recorded so far: the recording command buffer for
  // a transfer that reads `reads` and writes `writes` (AccessKey), with the barrier
  // before it recorded if it needs one; null when nothing can be recorded (the device
  // is removed).
  VkCommandBuffer RecordTransfer(std::initializer_list<uint64_t> reads, std::initializer_list<uint64_t> writes);
  // Flush, then wait for the GPU to finish everything; false when the device is lost.
  // Recording also flushes on its own once a submission's worth of work is recorded.
  [[nodiscard]] bool FlushAndWait();
  // Ends rendering and records the copy of a dynamic texture's host buffer into its image.
  void UploadHostCopy(TextureData& texture, uint32_t subresource);

 private:
  struct Frame {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    uint64_t serial = 0;
  };

  // Makes sure a command buffer is recording and counts the command about to be
  // recorded; false when none can be (the device is removed).
  bool Begin();
  // The recording command buffer (after Begin).
  VkCommandBuffer Cmd();
  // Every image lives in the general layout, and one full barrier makes every earlier
  // write visible to every later access. It is recorded only where something may depend
  // on what came before it since the last one: before a transfer that touches what an
  // earlier transfer wrote, or writes what one read (or any transfer after a render
  // pass), before a render pass begins and before the command buffer ends.
  //
  // Before a transfer that reads the buffers and images `reads` and writes `writes`:
  // records the barrier if the transfer needs it, then notes what it touches.
  // Any clear still pending on an image it touches is recorded first.
  void BeforeTransfer(std::initializer_list<uint64_t> reads, std::initializer_list<uint64_t> writes);
  // Notes a transfer's accesses, recording the barrier first if it needs one.
  void NoteTransfer(std::initializer_list<uint64_t> reads, std::initializer_list<uint64_t> writes);
  // Records the barrier if anything has been recorded since the last one.
  void Synchronize();
  void EndRendering();
  bool BeginRendering();
  // Clears `view` inside the open render pass when it is the attachment in `slot` (a
  // colour slot, or kMaxRenderTargets for the depth and stencil), so the pass goes on;
  // false when it is not, or the clear would not cover the whole attachment as the pass
  // sees it (a part of it, or more than one layer).
  bool ClearInPass(uint32_t slot, uint64_t view, const TextureData& t, const VkImageSubresourceRange& range,
                   const VkClearAttachment& clear);
  // A clear outside the render pass waits as the load operation of the next pass that
  // binds its view; anything else that uses the image first records it as a transfer.
  struct PendingClear {
    uint64_t view = 0;  // the view's Uid
    VkImage image = VK_NULL_HANDLE;
    VkImageSubresourceRange range{};  // the aspects cleared
    VkExtent3D extent{};              // of the view's mip
    VkClearValue value{};
  };
  void ClearLater(uint64_t view, const TextureData& t, const VkImageSubresourceRange& range, const VkClearValue& value);
  // Records the clear pending on the image `key` (AccessKey), if there is one.
  void ClearNow(uint64_t key);
  void RecordClear(const PendingClear& clear);
  // Records the copy of the region `extent` between two textures' subresources, images
  // or host buffers.
  void CopyTextureRegion(const TextureData& src, uint32_t srcSub, VkOffset3D srcAt, const TextureData& dst,
                         uint32_t dstSub, VkOffset3D dstAt, VkExtent3D extent);
  // Copies a renamed buffer's contents home from the upload ring, before something writes
  // into its own memory; it then holds no chunk.
  void Materialize(Buffer* buffer);
  // Everything a draw needs bound; false when it draws nothing.
  bool PrepareDraw(UINT startInstance);
  void PushDescriptors(const Program& program);
  void BindVertexBuffers(UINT startInstance);
  // Viewport, scissor, stencil reference and blend factor; false when nothing is drawn.
  bool SetDynamicState();

  void Do(const cmd::ClearRenderTarget& c);
  void Do(const cmd::ClearDepthStencil& c);
  void Do(const cmd::Draw& c);
  void Do(const cmd::DrawIndexed& c);
  void Do(const cmd::Update& c);
  void Do(const cmd::Copy& c);
  void Do(const cmd::CopyRegion& c);
  void Do(const cmd::Resolve& c);
  template <typename T>
  void Do(const T&) {}

  VulkanDevice& vk_;
  std::vector<std::unique_ptr<Frame>> frames_;
  Frame* frame_ = nullptr;
  uint32_t recorded_ = 0;  // commands in the recording
  UploadRing ring_;
  // Buffers renamed in this recording: copied home at its submission when the ring holds
  // more than it may for renamed buffers.
  std::vector<Ref<Buffer>> renamed_;
  // At most one per image. A released image is destroyed only after this recording's
  // submission, which records whatever is still pending.
  std::vector<PendingClear> pending_;

  // What is recorded since the last barrier: a render pass, and the transfers' accesses.
  bool passSinceBarrier_ = false;
  std::vector<uint64_t> transferReads_, transferWrites_;

  bool rendering_ = false;
  uint64_t renderingTargets_[kMaxRenderTargets + 1] = {};
  VkExtent2D renderArea_{};

  // What the recording command buffer has bound and set, so that a draw records only
  // what changed since the draw before it. Every pipeline takes the viewport, scissor,
  // stencil reference and blend constants as dynamic state, so they outlive a pipeline
  // change, as bound vertex and index buffers do; pushed descriptors outlive it only
  // while the layout stays. A handle seen here cannot be reused within the recording,
  // since destruction waits for its submission.
  struct Descriptor {
    uint32_t binding = 0;
    VkDescriptorType type{};
    VkDescriptorBufferInfo buffer{};
    VkDescriptorImageInfo image{};
    bool operator==(const Descriptor& o) const {
      return binding == o.binding && type == o.type && buffer.buffer == o.buffer.buffer &&
             buffer.offset == o.buffer.offset && buffer.range == o.buffer.range && image.sampler == o.image.sampler &&
             image.imageView == o.image.imageView && image.imageLayout == o.image.imageLayout;
    }
  };
  struct VertexBinding {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    bool operator==(const VertexBinding&) const = default;
  };
  struct IndexBinding {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkIndexType type = VK_INDEX_TYPE_MAX_ENUM;
    bool operator==(const IndexBinding&) const = default;
  };
  struct DynamicState {
    VkViewport viewport;
    VkRect2D scissor;
    UINT stencilRef;
    std::array<float, 4> blendFactor;
  };
  struct Bound {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout descriptorLayout = VK_NULL_HANDLE;
    Descriptor descriptors[kMaxDescriptors];
    uint32_t descriptorCount = 0;
    VertexBinding vertexBuffers[kMaxVertexBuffers];
    IndexBinding indexBuffer;
    std::optional<DynamicState> dynamic;
  };
  Bound bound_;

  PipelineCache pipelines_;
  NullResources nulls_;
};

}  // namespace zr::d3d11
