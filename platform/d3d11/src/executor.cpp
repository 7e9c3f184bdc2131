/*
 * Replays D3D11 context commands as Vulkan commands. Run applies each command to the context
 * state, dispatches it to a Do overload, and submits once a recording outgrows its limits. Begin
 * opens a recording on a frame whose earlier submission has completed, and Flush ends it and
 * stamps the frame with the serial. Draws share one dynamic-rendering pass for as long as the
 * targets stay the same; each transfer ends the pass and notes the keys it reads and writes, and
 * those notes decide when a full barrier goes in. Clears wait in pending_ so that the next pass
 * can load them, and they are recorded first whenever anything else touches their image.
 */
#include "executor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "context.h"
#include "device.h"
#include "translation.h"
#include "vk_toolkit.h"

namespace zr::d3d11 {
namespace {

// What one submission may hold before the immediate context submits on its own, as a
// driver does when its command buffer fills: the commands, the upload memory, and the
// objects released meanwhile, which wait for the submission.
constexpr uint32_t kCommandsPerSubmission = 4096;
// 32 << 20 is 33554432 bytes, that is 32 MiB of upload-ring data per recording.
constexpr VkDeviceSize kUploadBytesPerSubmission = 32 << 20;
constexpr size_t kReleasedPerSubmission = 256;
// Accesses noted between two barriers at most, so that looking them up stays cheap.
constexpr size_t kAccessesPerBarrier = 64;
// Upload-ring chunks that renamed buffers may hold across submissions; beyond them, the
// buffers renamed in a recording are copied home when it is submitted.
constexpr size_t kHeldChunks = 8;

// Where a texture's contents are: its image, or a staging texture's host buffer.
uint64_t Storage(const TextureData& t) { return t.image ? AccessKey(t.image) : AccessKey(t.hostBuffer); }

// True when any key in keys is already in accessed; a linear search, kept short because
// NoteTransfer synchronizes once the notes reach kAccessesPerBarrier.
bool AnyOf(const std::vector<uint64_t>& accessed, std::initializer_list<uint64_t> keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](uint64_t k) { return std::find(accessed.begin(), accessed.end(), k) != accessed.end(); });
}

}  // namespace

// The ring, the pipeline cache and the null resources all work through the device's toolkit; the
// null resources are only created by Init.
Executor::Executor(Device* device) : vk_(device->Vk()), ring_(vk_), pipelines_(vk_), nulls_(vk_) {}

VkResult Executor::Init() { return nulls_.Init(); }

// Flush first, so that an open recording is submitted and its renamed buffers are settled. Then
// the state and renamed_ drop their references, and the pools are destroyed only once the queue is
// idle, because Vulkan forbids freeing command buffers that are still executing.
Executor::~Executor() {
  Flush();
  state = ContextState{};
  renamed_.clear();
  // The queue itself, not the timeline: a lost device's submissions may still run.
  vk_.WaitQueueIdle();
  for (auto& f : frames_) vkDestroyCommandPool(vk_.device, f->pool, nullptr);
}

// ---- Submission ------------------------------------------------------------------------------

bool Executor::Begin() {
  // A removed device runs nothing more.
  if (vk_.Lost()) return false;
  // A recording is already open: this command only counts toward kCommandsPerSubmission.
  if (frame_) {
    ++recorded_;
    return true;
  }
  // The first frame whose serial has completed is reused; the open frame carries UINT64_MAX, so it
  // never qualifies while recording.
  Frame* next = nullptr;
  const uint64_t done = vk_.CompletedSerial();
  for (auto& f : frames_) {
    if (f->serial <= done) {
      next = f.get();
      break;
    }
  }
  // call names the Vulkan function whose result is in r, so MarkLost reports the step that failed.
  VkResult r = VK_SUCCESS;
  const char* call = "vkResetCommandPool";
  if (next) {
    r = vkResetCommandPool(vk_.device, next->pool, 0);
  } else {
    // No frame is free: a new transient pool with one primary command buffer is made and kept in
    // frames_ from then on.
    auto f = std::make_unique<Frame>();
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pci.queueFamilyIndex = vk_.queueFamily;
    call = "vkCreateCommandPool";
    r = vkCreateCommandPool(vk_.device, &pci, nullptr, &f->pool);
    if (r == VK_SUCCESS) {
      VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
      ai.commandPool = f->pool;
      ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      ai.commandBufferCount = 1;
      call = "vkAllocateCommandBuffers";
      r = vkAllocateCommandBuffers(vk_.device, &ai, &f->cb);
      // The pool goes with the executor, as every frame's does.
      next = frames_.emplace_back(std::move(f)).get();
    }
  }
  if (r == VK_SUCCESS) {
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    call = "vkBeginCommandBuffer";
    r = vkBeginCommandBuffer(next->cb, &bi);
  }
  // Work the immediate context cannot record is lost: the device is removed, as D3D11
  // removes one that runs out of memory for its commands.
  if (r != VK_SUCCESS) {
    vk_.MarkLost(call, r);
    return false;
  }
  // frame_ is set only after every step succeeded, so a failed Begin leaves no recording open.
  frame_ = next;
  // Not reusable until this submission completes.
  frame_->serial = UINT64_MAX;
  vk_.BeginRecording();
  // A fresh command buffer has nothing bound, so the record of the pipeline, descriptors, vertex
  // and index buffers and dynamic state starts empty; recorded_ counts this first command.
  bound_ = Bound{};
  recorded_ = 1;
  return true;
}

// Valid only between a successful Begin and the next Flush; frame_ is null at other times.
VkCommandBuffer Executor::Cmd() { return frame_->cb; }

// One barrier from all writes to all reads and writes orders everything recorded before it. It is
// skipped when no pass ended and no transfer was noted since the last one, and it empties the
// notes.
void Executor::Synchronize() {
  if (!passSinceBarrier_ && transferReads_.empty() && transferWrites_.empty()) return;
  zr::d3d11::Barrier(Cmd(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                     VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
  passSinceBarrier_ = false;
  transferReads_.clear();
  transferWrites_.clear();
}

// A pending clear of any key the transfer touches is recorded first, so the copy reads or
// overwrites cleared contents; its write is noted too, so the transfer's own note then forces a
// barrier after it.
void Executor::BeforeTransfer(std::initializer_list<uint64_t> reads, std::initializer_list<uint64_t> writes) {
  for (uint64_t key : reads) ClearNow(key);
  for (uint64_t key : writes) ClearNow(key);
  NoteTransfer(reads, writes);
}

// Only hazards cost a barrier: a read or write after a noted write, or a write after a noted read.
// Example: copying A to B and then A to C needs none, while copying A to B and then B to C finds B
// in transferWrites_ and synchronizes first.
void Executor::NoteTransfer(std::initializer_list<uint64_t> reads, std::initializer_list<uint64_t> writes) {
  // A render pass's accesses are not noted: whatever follows one waits for it.
  if (passSinceBarrier_ || AnyOf(transferWrites_, reads) || AnyOf(transferWrites_, writes) ||
      AnyOf(transferReads_, writes) || transferReads_.size() + transferWrites_.size() >= kAccessesPerBarrier)
    Synchronize();
  transferReads_.insert(transferReads_.end(), reads);
  transferWrites_.insert(transferWrites_.end(), writes);
}

// Returns 0 when nothing was recorded, otherwise the serial of the submission; wait and signal are
// passed on to the queue submission.
uint64_t Executor::Flush(VkSemaphore wait, VkSemaphore signal) {
  if (!frame_) return 0;
  EndRendering();
  // While the ring holds more than kHeldChunks chunks, each buffer renamed in this recording is
  // copied back to its own buffer and drops its hold on the ring; otherwise the buffers keep
  // reading from the ring across submissions.
  if (ring_.HeldChunks() > kHeldChunks)
    for (Ref<Buffer>& b : renamed_) Materialize(b.get());
  // renamed_ lists only this recording's renames, so it is emptied whether or not they were copied
  // back.
  renamed_.clear();
  // No clear outlives its recording: each one still pending is recorded before the command buffer
  // ends.
  for (const PendingClear& c : std::exchange(pending_, {})) RecordClear(c);
  // The next submission may read anything recorded here.
  Synchronize();
  if (VkResult r = vkEndCommandBuffer(frame_->cb); r != VK_SUCCESS) vk_.MarkLost("vkEndCommandBuffer", r);
  // A lost device submits nothing, and the serial stands for what was recorded.
  const uint64_t serial = vk_.Submit(frame_->cb, wait, signal);
  // The serial marks when this frame can be reused in Begin and when the ring's chunks from this
  // recording are free.
  vk_.EndRecording(serial);
  frame_->serial = serial;
  frame_ = nullptr;
  ring_.Submitted(serial);
  recorded_ = 0;
  return serial;
}

// Hands out the open command buffer for a transfer that touches the given keys, with the pass
// ended, earlier clears of those keys recorded and hazards handled, or VK_NULL_HANDLE when no
// recording can start.
VkCommandBuffer Executor::RecordTransfer(std::initializer_list<uint64_t> reads,
                                         std::initializer_list<uint64_t> writes) {
  if (!Begin()) return VK_NULL_HANDLE;
  EndRendering();
  BeforeTransfer(reads, writes);
  return Cmd();
}

// Returns WaitIdle's result, after submitting whatever was recorded.
bool Executor::FlushAndWait() {
  Flush();
  return vk_.WaitIdle();
}

// A renamed buffer's contents lie at currentBuffer and currentOffset in the ring. ByteWidth bytes
// are copied back into its own buffer, it points home again, and its ring hold is dropped; a
// buffer that is already home records nothing.
void Executor::Materialize(Buffer* b) {
  if (b->currentBuffer == b->Handle()) return;
  EndRendering();
  BeforeTransfer({AccessKey(b->currentBuffer)}, {AccessKey(b->Handle())});
  VkBufferCopy region{b->currentOffset, 0, b->Desc().ByteWidth};
  vkCmdCopyBuffer(Cmd(), b->currentBuffer, b->Handle(), 1, &region);
  b->currentBuffer = b->Handle();
  b->currentOffset = 0;
  b->ringHold.reset();
}

// ---- Rendering -------------------------------------------------------------------------------

void Executor::EndRendering() {
  // Accesses inside a pass are not noted one by one, so ending one marks that the next transfer or
  // pass must synchronize.
  if (!rendering_) return;
  vkCmdEndRendering(frame_->cb);
  rendering_ = false;
  passSinceBarrier_ = true;
}

// Attachments are compared by view Uid, with 0 for an empty slot, and an open pass with the same
// targets is kept. Returns false when nothing is bound, and the draw is then skipped.
bool Executor::BeginRendering() {
  uint64_t targets[kMaxRenderTargets + 1];
  for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
    targets[i] = state.renderTargets[i] ? state.renderTargets[i]->Uid() : 0;
  targets[kMaxRenderTargets] = state.depthStencilView ? state.depthStencilView->Uid() : 0;
  if (rendering_ && std::equal(targets, targets + kMaxRenderTargets + 1, renderingTargets_)) return true;
  EndRendering();

  VkRenderingAttachmentInfo colors[kMaxRenderTargets];
  uint32_t colorCount = 0;
  VkExtent2D area{UINT32_MAX, UINT32_MAX};
  // Narrows the render area to what every attachment covers. Example: a 1920x1080 target with a
  // 1024x1024 depth view gives 1024x1080.
  auto grow = [&](const TextureData* t, uint32_t mip) {
    VkExtent3D e = t->MipExtent(mip);
    area.width = std::min(area.width, e.width);
    area.height = std::min(area.height, e.height);
  };
  for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
    colors[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (RenderTargetView* v = state.renderTargets[i].get()) {
      colors[i].imageView = v->imageView;
      colors[i].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
      colors[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
      colors[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      grow(v->texture, v->range.baseMipLevel);
      // colorCount reaches the highest bound slot; the gaps below it keep a null imageView, which
      // Vulkan treats as an unused attachment.
      colorCount = i + 1;
    }
  }
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  DepthStencilView* dsv = state.depthStencilView.get();
  if (dsv) {
    depth.imageView = dsv->imageView;
    depth.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Stencil takes the depth settings but is attached only when the view's format has stencil.
    stencil = depth;
    grow(dsv->texture, dsv->range.baseMipLevel);
  }
  if (area.width == UINT32_MAX) return false;
  // A pending clear of an attached view that covers the pass becomes its load operation;
  // one of another view of an attached image goes first.
  for (size_t i = 0; i < pending_.size();) {
    const PendingClear& p = pending_[i];
    // A load-op clear covers the whole render area of one layer, so only a clear of exactly that
    // extent can become one. Example: a pending 1024x1024 clear against a 1024x1080 pass is
    // recorded on its own instead.
    const bool whole = p.range.layerCount == 1 && p.extent.depth == 1 && p.extent.width == area.width &&
                       p.extent.height == area.height;
    bool attached = false, cleared = false;
    for (uint32_t slot = 0; slot < kMaxRenderTargets; ++slot) {
      RenderTargetView* v = state.renderTargets[slot].get();
      if (!v || v->texture->image != p.image) continue;
      attached = true;
      // The pending clear must be of this very view; a clear of another view of the same image
      // cannot be a load operation.
      if (whole && targets[slot] == p.view) {
        colors[slot].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colors[slot].clearValue = p.value;
        cleared = true;
      }
    }
    if (dsv && dsv->texture->image == p.image) {
      attached = true;
      if (whole && targets[kMaxRenderTargets] == p.view) {
        if (p.range.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        if (p.range.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) stencil.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        depth.clearValue = stencil.clearValue = p.value;
        cleared = true;
      }
    }
    // A clear of an image that is not attached stays pending; i advances only here, because
    // erasing shifts the next entry into slot i.
    if (!attached) {
      ++i;
      continue;
    }
    // The pending clear is copied because erase invalidates p. One that was not folded into a load
    // operation is recorded now, before the pass begins.
    const PendingClear c = p;
    pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(i));
    if (!cleared) RecordClear(c);
  }
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, area};
  ri.layerCount = 1;
  ri.colorAttachmentCount = colorCount;
  ri.pColorAttachments = colors;
  ri.pDepthAttachment = dsv ? &depth : nullptr;
  ri.pStencilAttachment = dsv && HasStencil(dsv->vkFormat) ? &stencil : nullptr;
  // A barrier before the pass makes earlier transfers and clears visible to it.
  Synchronize();
  vkCmdBeginRendering(Cmd(), &ri);
  rendering_ = true;
  renderArea_ = area;
  std::copy(targets, targets + kMaxRenderTargets + 1, renderingTargets_);
  return true;
}

// Returns false, and the draw is skipped, when there is no vertex shader, no viewport, an
// unsupported topology, an unusable program or layout, no attachments, no pipeline, or an empty
// viewport or scissor.
bool Executor::PrepareDraw(UINT startInstance) {
  if (!state.vs || state.numViewports == 0 || TopologyOf(state.topology) == VK_PRIMITIVE_TOPOLOGY_MAX_ENUM)
    return false;
  Program* program = pipelines_.GetProgram(state);
  if (!program->usable || !pipelines_.MakeLayout(*program)) return false;
  // What the draw reads is cleared before the pass.
  if (!pending_.empty())
    for (const Program::Binding& b : program->bindings)
      if (b.type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER && b.type != VK_DESCRIPTOR_TYPE_SAMPLER)
        if (ShaderResourceView* v = state.stages[b.stage].resources[b.registerNumber].get())
          ClearNow(AccessKey(v->texture->image));
  if (!BeginRendering()) return false;
  VkPipeline pipeline = pipelines_.GetPipeline(state, *program);
  if (!pipeline) return false;
  if (pipeline != bound_.pipeline) {
    vkCmdBindPipeline(Cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    bound_.pipeline = pipeline;
  }
  PushDescriptors(*program);
  BindVertexBuffers(startInstance);
  return SetDynamicState();
}

// Builds one descriptor per program binding, with nulls_ resources for empty registers.
void Executor::PushDescriptors(const Program& program) {
  // What each register of each stage has bound, or a null stand-in.
  Descriptor set[kMaxDescriptors];
  uint32_t n = 0;
  const VkDeviceSize maxRange = vk_.properties.limits.maxUniformBufferRange;
  for (const Program::Binding& b : program.bindings) {
    const StageBindings& sb = state.stages[b.stage];
    Descriptor& d = set[n++];
    d = {b.binding, b.type};
    if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
      Buffer* buf = sb.constantBuffers[b.registerNumber].get();
      // Reads the current location, so a renamed buffer gives the draw its latest contents. The
      // range is capped by the device limit: for example, a 131072-byte buffer with a 65536 limit
      // binds 65536 bytes.
      d.buffer = buf ? VkDescriptorBufferInfo{buf->currentBuffer, buf->currentOffset,
                                              std::min<VkDeviceSize>(buf->Desc().ByteWidth, maxRange)}
                     : VkDescriptorBufferInfo{nulls_.Buffer(), 0,
                                              std::min<VkDeviceSize>(NullResources::kBufferSize, maxRange)};
    } else if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
      SamplerState* s = sb.samplers[b.registerNumber].get();
      d.image = {s ? s->sampler : nulls_.Sampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    } else {
      ShaderResourceView* v = sb.resources[b.registerNumber].get();
      d.image = {VK_NULL_HANDLE, v ? v->imageView : nulls_.View(b.dimension), VK_IMAGE_LAYOUT_GENERAL};
    }
  }
  // Pushed descriptors stay until the layout changes: the same set again is not pushed.
  if (n == 0 || (program.layout == bound_.descriptorLayout && n == bound_.descriptorCount &&
                 std::equal(set, set + n, bound_.descriptors)))
    return;
  // Each write points into set, which stays alive until the push is recorded.
  VkWriteDescriptorSet writes[kMaxDescriptors];
  for (uint32_t i = 0; i < n; ++i) {
    const Descriptor& d = set[i];
    writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    writes[i].dstBinding = d.binding;
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = d.type;
    if (d.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
      writes[i].pBufferInfo = &d.buffer;
    else
      writes[i].pImageInfo = &d.image;
  }
  vk_.cmdPushDescriptorSet(Cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, program.layout, 0, n, writes);
  bound_.descriptorLayout = program.layout;
  bound_.descriptorCount = n;
  std::copy(set, set + n, bound_.descriptors);
}

void Executor::BindVertexBuffers(UINT startInstance) {
  // Per-instance data starts at the draw's first instance, so the shader's instance
  // index counts from 0 within the draw.
  if (!state.inputLayout) return;
  // A slot shared by several elements is bound once; an empty slot binds the null buffer at offset
  // 0, and a binding equal to the one recorded before is skipped.
  bool done[kMaxVertexBuffers] = {};
  for (const InputElement& e : state.inputLayout->elements) {
    if (done[e.slot]) continue;
    done[e.slot] = true;
    Buffer* vb = state.vertexBuffers[e.slot].get();
    VertexBinding binding{vb ? vb->currentBuffer : nulls_.Buffer(), vb ? vb->currentOffset + state.offsets[e.slot] : 0};
    // Example: startInstance 5 with a 16-byte stride moves the binding 80 bytes on, while the
    // draws pass firstInstance 0.
    if (e.perInstance && vb) binding.offset += static_cast<VkDeviceSize>(startInstance) * state.strides[e.slot];
    if (binding == bound_.vertexBuffers[e.slot]) continue;
    vkCmdBindVertexBuffers(Cmd(), e.slot, 1, &binding.buffer, &binding.offset);
    bound_.vertexBuffers[e.slot] = binding;
  }
}

bool Executor::SetDynamicState() {
  VkCommandBuffer cb = Cmd();
  const D3D11_VIEWPORT& v = state.viewports[0];
  // D3D's origin is top left, so the viewport starts at its bottom edge with a negative height.
  // Example: TopLeftY 0 and Height 600 give y 600 and height -600.
  VkViewport viewport{v.TopLeftX, v.TopLeftY + v.Height, v.Width, -v.Height, v.MinDepth, v.MaxDepth};
  if (viewport.width <= 0.0f) return false;
  // Without scissoring the scissor is the whole render area; only viewport and scissor 0 are used.
  VkRect2D scissor{{0, 0}, renderArea_};
  const bool scissorOn = state.rasterizer && state.rasterizer->desc.ScissorEnable;
  if (scissorOn) {
    if (state.numScissors == 0) return false;
    const D3D11_RECT& r = state.scissors[0];
    // Negative edges are clamped to 0, and an empty result skips the draw. Example: left -10 and
    // right 100 give offset 0 and width 100.
    LONG left = std::max<LONG>(r.left, 0), top = std::max<LONG>(r.top, 0);
    if (r.right <= left || r.bottom <= top) return false;
    scissor = {{left, top}, {static_cast<uint32_t>(r.right - left), static_cast<uint32_t>(r.bottom - top)}};
  }
  const DynamicState wanted{viewport,
                            scissor,
                            state.stencilRef,
                            {state.blendFactor[0], state.blendFactor[1], state.blendFactor[2], state.blendFactor[3]}};
  // Each piece is set only when it differs from the last one recorded; Begin resets bound_, so the
  // first draw of a recording sets all of them. memcmp compares the floats bit for bit.
  const DynamicState* was = bound_.dynamic ? &*bound_.dynamic : nullptr;
  if (!was || std::memcmp(&was->viewport, &viewport, sizeof viewport) != 0) vkCmdSetViewport(cb, 0, 1, &viewport);
  if (!was || std::memcmp(&was->scissor, &scissor, sizeof scissor) != 0) vkCmdSetScissor(cb, 0, 1, &scissor);
  if (!was || was->stencilRef != wanted.stencilRef)
    vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, wanted.stencilRef);
  if (!was || was->blendFactor != wanted.blendFactor) vkCmdSetBlendConstants(cb, wanted.blendFactor.data());
  bound_.dynamic = wanted;
  return true;
}

// ---- Commands --------------------------------------------------------------------------------

void Executor::Run(const Command& command) {
  // State changes are applied before the command runs, so a command acts on its own state.
  ApplyState(state, command);
  std::visit([&](const auto& c) { Do(c); }, command);
  // Submits after 4096 commands, 32 MiB of uploads, or 256 released objects that wait on this
  // recording.
  if (recorded_ >= kCommandsPerSubmission || ring_.BytesInRecording() >= kUploadBytesPerSubmission ||
      (frame_ && vk_.WaitingForRecording() >= kReleasedPerSubmission))
    Flush();
}

// A command list starts from default state; afterwards the saved state comes back, or the state is
// left at its defaults.
void Executor::RunList(const CommandList& list, bool restore) {
  ContextState saved;
  if (restore) saved = state;
  state = ContextState{};
  for (const Command& c : list.commands) Run(c);
  state = restore ? std::move(saved) : ContextState{};
}

void Executor::Do(const cmd::Draw& c) {
  // Zero counts return before Begin, so nothing is recorded for them.
  if (c.vertexCount == 0 || c.instanceCount == 0 || !Begin() || !PrepareDraw(c.startInstance)) return;
  vkCmdDraw(Cmd(), c.vertexCount, c.instanceCount, c.startVertex, 0);
}

void Executor::Do(const cmd::DrawIndexed& c) {
  // Only 16- and 32-bit index formats are drawn; any other format, or no index buffer, skips the
  // draw.
  if (c.indexCount == 0 || c.instanceCount == 0 || !state.indexBuffer) return;
  if (state.indexFormat != DXGI_FORMAT_R16_UINT && state.indexFormat != DXGI_FORMAT_R32_UINT) return;
  if (!Begin() || !PrepareDraw(c.startInstance)) return;
  VkCommandBuffer cb = Cmd();
  const IndexBinding index{state.indexBuffer->currentBuffer, state.indexBuffer->currentOffset + state.indexOffset,
                           state.indexFormat == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32};
  if (index != bound_.indexBuffer) {
    vkCmdBindIndexBuffer(cb, index.buffer, index.offset, index.type);
    bound_.indexBuffer = index;
  }
  vkCmdDrawIndexed(cb, c.indexCount, c.instanceCount, c.startIndex, c.baseVertex, 0);
}

// Clears inside the open pass when the view is attached at slot, where kMaxRenderTargets stands
// for depth-stencil, and covers the render area; the pass stays open. Otherwise returns false and
// the caller defers the clear.
bool Executor::ClearInPass(uint32_t slot, uint64_t view, const TextureData& t, const VkImageSubresourceRange& range,
                           const VkClearAttachment& clear) {
  if (!rendering_ || renderingTargets_[slot] != view || range.layerCount != 1) return false;
  const VkExtent3D e = t.MipExtent(range.baseMipLevel);
  if (e.width != renderArea_.width || e.height != renderArea_.height) return false;
  const VkClearRect rect{{{0, 0}, renderArea_}, 0, 1};
  VkClearAttachment attachment = clear;
  // For depth-stencil the aspect mask alone selects what is cleared, so colorAttachment is left
  // unset.
  if (slot < kMaxRenderTargets) attachment.colorAttachment = slot;
  vkCmdClearAttachments(Cmd(), 1, &attachment, 1, &rect);
  return true;
}

void Executor::ClearLater(uint64_t view, const TextureData& t, const VkImageSubresourceRange& range,
                          const VkClearValue& value) {
  EndRendering();
  // At most one clear of an image waits at a time: one for a different view is recorded below
  // before this one is queued.
  auto same = std::find_if(pending_.begin(), pending_.end(), [&](const PendingClear& p) { return p.image == t.image; });
  if (same != pending_.end() && same->view == view) {
    // A depth or a stencil clear of the view keeps the other aspect's pending clear.
    if (range.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT) {
      same->value = value;
    } else {
      if (range.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) same->value.depthStencil.depth = value.depthStencil.depth;
      if (range.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) same->value.depthStencil.stencil = value.depthStencil.stencil;
      same->range.aspectMask |= range.aspectMask;
    }
    return;
  }
  ClearNow(AccessKey(t.image));
  pending_.push_back({view, t.image, range, t.MipExtent(range.baseMipLevel), value});
}

// Records the pending clear whose image has this key, if any.
void Executor::ClearNow(uint64_t key) {
  auto it =
      std::find_if(pending_.begin(), pending_.end(), [&](const PendingClear& p) { return AccessKey(p.image) == key; });
  if (it == pending_.end()) return;
  const PendingClear c = *it;
  pending_.erase(it);
  RecordClear(c);
}

void Executor::RecordClear(const PendingClear& c) {
  EndRendering();
  // A clear is noted as a transfer write of its image, so later reads and writes of that image
  // wait for it.
  NoteTransfer({}, {AccessKey(c.image)});
  if (c.range.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT)
    vkCmdClearColorImage(Cmd(), c.image, VK_IMAGE_LAYOUT_GENERAL, &c.value.color, 1, &c.range);
  else
    vkCmdClearDepthStencilImage(Cmd(), c.image, VK_IMAGE_LAYOUT_GENERAL, &c.value.depthStencil, 1, &c.range);
}

void Executor::Do(const cmd::ClearRenderTarget& c) {
  if (!Begin()) return;
  RenderTargetView* v = c.view;
  VkClearValue value;
  // Integer formats take the colour cast to integers, so 3.0 clears to 3; the other formats take
  // the floats unchanged.
  if (v->integerFormat) {
    for (int i = 0; i < 4; ++i) value.color.uint32[i] = static_cast<uint32_t>(c.color[i]);
  } else {
    std::copy(c.color, c.color + 4, value.color.float32);
  }
  const VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, value};
  // The view is looked for in each slot of the open pass; if it is found nowhere, the clear is
  // deferred.
  for (uint32_t slot = 0; slot < kMaxRenderTargets; ++slot)
    if (ClearInPass(slot, v->Uid(), *v->texture, v->range, clear)) return;
  ClearLater(v->Uid(), *v->texture, v->range, value);
}

void Executor::Do(const cmd::ClearDepthStencil& c) {
  if (!Begin()) return;
  VkImageSubresourceRange range = c.view->range;
  VkImageAspectFlags aspects = 0;
  if (c.flags & D3D11_CLEAR_DEPTH) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (c.flags & D3D11_CLEAR_STENCIL) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  // Only aspects both present in the view and requested by the flags are cleared; if none remain,
  // nothing happens.
  range.aspectMask &= aspects;
  if (!range.aspectMask) return;
  // Depth is clamped to [0, 1], so 1.5 clears to 1.0.
  const VkClearValue value{.depthStencil = {std::clamp(c.depth, 0.0f, 1.0f), c.stencil}};
  const VkClearAttachment clear{range.aspectMask, 0, value};
  if (ClearInPass(kMaxRenderTargets, c.view->Uid(), *c.view->texture, range, clear)) return;
  ClearLater(c.view->Uid(), *c.view->texture, range, value);
}

void Executor::Do(const cmd::Update& c) {
  if (!Begin()) return;
  if (Buffer* b = AsBuffer(c.resource)) {
    const UINT left = c.hasBox ? c.box.left : 0;
    const VkDeviceSize size = c.bytes;
    UploadRing::Slice slice;
    // Only an update of the whole buffer from offset 0 can rename it.
    const bool whole = left == 0 && size == b->Desc().ByteWidth;
    // Buffers the CPU cannot map, bound only as constant, vertex or index input, are
    // renamed: later draws read the new contents, earlier ones keep what they had, and the
    // render pass goes on.
    constexpr UINT kRenamable = D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER;
    if (whole && b->Desc().Usage == D3D11_USAGE_DEFAULT && !(b->Desc().BindFlags & ~kRenamable)) {
      // Renamed slices may be bound as constant buffers, so they follow the uniform offset
      // alignment, and at least 16 bytes. Example: a 256-byte limit aligns to 256.
      const VkDeviceSize align = std::max<VkDeviceSize>(vk_.properties.limits.minUniformBufferOffsetAlignment, 16);
      // When the ring cannot allocate, the update is dropped.
      if (ring_.Allocate(size, align, &slice) != VK_SUCCESS) return;
      std::memcpy(slice.data, c.data, size);
      b->currentBuffer = slice.buffer;
      b->currentOffset = slice.offset;
      UploadRing::Hold hold = ring_.HoldLast();
      // Noted once per chunk it is renamed into.
      if (hold != b->ringHold) renamed_.emplace_back(b);
      b->ringHold = std::move(hold);
      return;
    }
    // A partial update is staged in the ring. The buffer is copied home first so that the bytes
    // outside the box are in place, and then the new bytes are copied to left.
    if (ring_.Allocate(size, 16, &slice) != VK_SUCCESS) return;
    std::memcpy(slice.data, c.data, size);
    Materialize(b);
    EndRendering();
    BeforeTransfer({AccessKey(slice.buffer)}, {AccessKey(b->Handle())});
    VkBufferCopy region{slice.offset, left, size};
    vkCmdCopyBuffer(Cmd(), slice.buffer, b->Handle(), 1, &region);
    return;
  }
  TextureData* t = AsTexture(c.resource);
  // Subresources count mips first. Example: with 4 mips, subresource 9 is mip 1 of layer 2.
  const uint32_t mip = c.subresource % t->mipLevels, layer = c.subresource / t->mipLevels;
  VkExtent3D e = t->MipExtent(mip);
  VkOffset3D offset{0, 0, 0};
  if (c.hasBox) {
    offset = {static_cast<int32_t>(c.box.left), static_cast<int32_t>(c.box.top), static_cast<int32_t>(c.box.front)};
    e = {c.box.right - c.box.left, c.box.bottom - c.box.top, c.box.back - c.box.front};
  }
  // Space is counted in block rows of the tightly stored pitch; ConvertLevel repacks the caller's
  // rows and slices into it.
  const uint32_t rows = BlockRows(t->info, e.height), pitch = StoredRowBytes(t->info, e.width);
  UploadRing::Slice slice;
  if (ring_.Allocate(static_cast<VkDeviceSize>(pitch) * rows * e.depth, 16 * t->info.blockBytes, &slice) != VK_SUCCESS)
    return;
  ConvertLevel(t->info, e, c.data, c.rowPitch, c.depthPitch, slice.data, pitch, static_cast<size_t>(pitch) * rows);
  EndRendering();
  VkBufferImageCopy region{};
  region.bufferOffset = slice.offset;
  region.imageSubresource = {CopyAspect(t->info), mip, layer, 1};
  region.imageOffset = offset;
  region.imageExtent = e;
  BeforeTransfer({AccessKey(slice.buffer)}, {AccessKey(t->image)});
  vkCmdCopyBufferToImage(Cmd(), slice.buffer, t->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

// Copies one subresource of a texture's host buffer into its image, ordered after earlier work on
// both.
void Executor::UploadHostCopy(TextureData& t, uint32_t sub) {
  if (!Begin()) return;
  EndRendering();
  BeforeTransfer({AccessKey(t.hostBuffer)}, {AccessKey(t.image)});
  VkBufferImageCopy region = t.HostCopy(sub);
  vkCmdCopyBufferToImage(Cmd(), t.hostBuffer, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

namespace {

// Whole-resource copies need matching dimensions, extents, mip and array counts, samples and block
// layout; the format itself may differ.
bool SameShape(const TextureData& a, const TextureData& b) {
  return a.dimension == b.dimension && a.width == b.width && a.height == b.height && a.depth == b.depth &&
         a.mipLevels == b.mipLevels && a.arraySize == b.arraySize && a.sampleCount == b.sampleCount &&
         a.info.blockBytes == b.info.blockBytes && a.info.blockSize == b.info.blockSize;
}

}  // namespace

void Executor::Do(const cmd::Copy& c) {
  if (!Begin()) return;
  Buffer* db = AsBuffer(c.dst);
  Buffer* sb = AsBuffer(c.src);
  if (db && sb) {
    // Whole-buffer copies need equal sizes. The destination is brought home first so that it
    // points at the copied contents afterwards, while the source is read wherever it currently
    // lies.
    if (db->Desc().ByteWidth != sb->Desc().ByteWidth) return;
    Materialize(db);
    EndRendering();
    BeforeTransfer({AccessKey(sb->currentBuffer)}, {AccessKey(db->Handle())});
    VkBufferCopy region{sb->currentOffset, 0, db->Desc().ByteWidth};
    vkCmdCopyBuffer(Cmd(), sb->currentBuffer, db->Handle(), 1, &region);
    return;
  }
  TextureData* dt = AsTexture(c.dst);
  TextureData* st = AsTexture(c.src);
  if (!dt || !st || !SameShape(*dt, *st)) return;
  EndRendering();
  BeforeTransfer({Storage(*st)}, {Storage(*dt)});
  VkCommandBuffer cb = Cmd();
  for (uint32_t sub = 0; sub < dt->SubresourceCount(); ++sub) {
    // The region's subresource and extent come from the side that has an image.
    VkBufferImageCopy region = st->image ? st->HostCopy(sub) : dt->HostCopy(sub);
    if (st->image && dt->image) {
      VkImageCopy ic{region.imageSubresource, {}, region.imageSubresource, {}, region.imageExtent};
      ic.srcSubresource.aspectMask = ic.dstSubresource.aspectMask = st->info.aspect;
      vkCmdCopyImage(cb, st->image, VK_IMAGE_LAYOUT_GENERAL, dt->image, VK_IMAGE_LAYOUT_GENERAL, 1, &ic);
    } else if (st->image) {
      vkCmdCopyImageToBuffer(cb, st->image, VK_IMAGE_LAYOUT_GENERAL, dt->hostBuffer, 1, &region);
    } else if (dt->image) {
      vkCmdCopyBufferToImage(cb, st->hostBuffer, dt->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    } else {
      // Between two host buffers, one copy of the shorter memory covers every subresource, so the
      // loop stops.
      VkBufferCopy bc{0, 0, std::min(st->hostMemory.size, dt->hostMemory.size)};
      vkCmdCopyBuffer(cb, st->hostBuffer, dt->hostBuffer, 1, &bc);
      break;
    }
  }
}

void Executor::Do(const cmd::CopyRegion& c) {
  if (!Begin()) return;
  Buffer* db = AsBuffer(c.dst);
  Buffer* sb = AsBuffer(c.src);
  if (db && sb) {
    UINT left = c.hasBox ? c.box.left : 0, right = c.hasBox ? c.box.right : sb->Desc().ByteWidth;
    // Example: box 64 to 128 copied to x 200 in a 256-byte destination needs 264 bytes, so the
    // copy is dropped.
    if (right > sb->Desc().ByteWidth || left >= right || c.x + (right - left) > db->Desc().ByteWidth) return;
    // The destination first: when it is the source too, the source is then its own memory.
    Materialize(db);
    EndRendering();
    BeforeTransfer({AccessKey(sb->currentBuffer)}, {AccessKey(db->Handle())});
    VkBufferCopy region{sb->currentOffset + left, c.x, right - left};
    vkCmdCopyBuffer(Cmd(), sb->currentBuffer, db->Handle(), 1, &region);
    return;
  }
  TextureData* dt = AsTexture(c.dst);
  TextureData* st = AsTexture(c.src);
  if (!dt || !st || c.dstSubresource >= dt->SubresourceCount() || c.srcSubresource >= st->SubresourceCount() ||
      dt->sampleCount != st->sampleCount || dt->info.blockBytes != st->info.blockBytes ||
      dt->info.blockSize != st->info.blockSize)
    return;
  // The box must lie inside the source mip and be non-empty, and the copied extent must fit the
  // destination mip at x, y, z.
  VkExtent3D e = st->MipExtent(c.srcSubresource % st->mipLevels);
  VkOffset3D src{0, 0, 0};
  if (c.hasBox) {
    if (c.box.right > e.width || c.box.bottom > e.height || c.box.back > e.depth || c.box.left >= c.box.right ||
        c.box.top >= c.box.bottom || c.box.front >= c.box.back)
      return;
    src = {static_cast<int32_t>(c.box.left), static_cast<int32_t>(c.box.top), static_cast<int32_t>(c.box.front)};
    e = {c.box.right - c.box.left, c.box.bottom - c.box.top, c.box.back - c.box.front};
  }
  VkExtent3D de = dt->MipExtent(c.dstSubresource % dt->mipLevels);
  if (c.x + e.width > de.width || c.y + e.height > de.height || c.z + e.depth > de.depth) return;
  const VkOffset3D dst{static_cast<int32_t>(c.x), static_cast<int32_t>(c.y), static_cast<int32_t>(c.z)};
  EndRendering();
  BeforeTransfer({Storage(*st)}, {Storage(*dt)});
  CopyTextureRegion(*st, c.srcSubresource, src, *dt, c.dstSubresource, dst, e);
}

// Copies one region between two subresources; each side is an image or a host buffer with a
// per-subresource layout.
void Executor::CopyTextureRegion(const TextureData& st, uint32_t srcSub, VkOffset3D src, const TextureData& dt,
                                 uint32_t dstSub, VkOffset3D dst, VkExtent3D e) {
  VkCommandBuffer cb = Cmd();
  if (st.image && dt.image) {
    VkImageCopy ic{};
    ic.srcSubresource = {st.info.aspect, srcSub % st.mipLevels, srcSub / st.mipLevels, 1};
    ic.srcOffset = src;
    ic.dstSubresource = {dt.info.aspect, dstSub % dt.mipLevels, dstSub / dt.mipLevels, 1};
    ic.dstOffset = dst;
    ic.extent = e;
    vkCmdCopyImage(cb, st.image, VK_IMAGE_LAYOUT_GENERAL, dt.image, VK_IMAGE_LAYOUT_GENERAL, 1, &ic);
  } else if (st.image || dt.image) {
    // One side is a host buffer: address the region inside its subresource layout.
    const bool toHost = st.image != VK_NULL_HANDLE;
    const TextureData& host = toHost ? dt : st;
    const uint32_t hostSub = toHost ? dstSub : srcSub;
    const VkOffset3D hostAt = toHost ? dst : src;
    VkBufferImageCopy region = (toHost ? st : dt).HostCopy(toHost ? srcSub : dstSub);
    const SubresourceLayout& l = host.layout[hostSub];
    const VkExtent3D he = host.MipExtent(hostSub % host.mipLevels);
    const uint32_t block = host.info.blockSize;
    // Example: 4x4 blocks of 16 bytes, row pitch 256 and position (8, 12, 0) give layout offset +
    // 3*256 + 2*16, that is offset + 800.
    region.bufferOffset = l.offset + static_cast<VkDeviceSize>(hostAt.z) * l.depthPitch +
                          static_cast<VkDeviceSize>(hostAt.y / block) * l.rowPitch +
                          static_cast<VkDeviceSize>(hostAt.x / block) * host.info.blockBytes;
    // Row length and image height are the host mip's extent rounded up to whole blocks; a width of
    // 10 with 4-wide blocks gives 12.
    region.bufferRowLength = (he.width + block - 1) / block * block;
    region.bufferImageHeight = (he.height + block - 1) / block * block;
    region.imageOffset = toHost ? src : dst;
    region.imageExtent = e;
    if (toHost)
      vkCmdCopyImageToBuffer(cb, st.image, VK_IMAGE_LAYOUT_GENERAL, dt.hostBuffer, 1, &region);
    else
      vkCmdCopyBufferToImage(cb, st.hostBuffer, dt.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  } else {
    const SubresourceLayout &sl = st.layout[srcSub], &dl = dt.layout[dstSub];
    // One buffer copy per block row of each slice; example: width 10, 4-wide blocks and 16 bytes
    // per block give 48 bytes a row.
    const uint32_t block = st.info.blockSize, rows = (e.height + block - 1) / block;
    const uint32_t bytes = (e.width + block - 1) / block * st.info.blockBytes;
    std::vector<VkBufferCopy> regions;
    for (uint32_t z = 0; z < e.depth; ++z)
      for (uint32_t y = 0; y < rows; ++y)
        regions.push_back({sl.offset + (src.z + z) * VkDeviceSize{sl.depthPitch} +
                               (src.y / block + y) * VkDeviceSize{sl.rowPitch} + (src.x / block) * st.info.blockBytes,
                           dl.offset + (dst.z + z) * VkDeviceSize{dl.depthPitch} +
                               (dst.y / block + y) * VkDeviceSize{dl.rowPitch} + (dst.x / block) * dt.info.blockBytes,
                           bytes});
    vkCmdCopyBuffer(cb, st.hostBuffer, dt.hostBuffer, static_cast<uint32_t>(regions.size()), regions.data());
  }
}

void Executor::Do(const cmd::Resolve& c) {
  if (!Begin()) return;
  TextureData* dt = AsTexture(c.dst);
  TextureData* st = AsTexture(c.src);
  // Needs two images, a single-sampled destination, valid subresources and a colour source; the
  // whole source mip is resolved.
  if (!dt || !st || !dt->image || !st->image || dt->sampleCount != 1 || c.dstSubresource >= dt->SubresourceCount() ||
      c.srcSubresource >= st->SubresourceCount() || st->info.aspect != VK_IMAGE_ASPECT_COLOR_BIT)
    return;
  VkExtent3D e = st->MipExtent(c.srcSubresource % st->mipLevels);
  VkImageSubresourceLayers s{VK_IMAGE_ASPECT_COLOR_BIT, c.srcSubresource % st->mipLevels,
                             c.srcSubresource / st->mipLevels, 1};
  VkImageSubresourceLayers d{VK_IMAGE_ASPECT_COLOR_BIT, c.dstSubresource % dt->mipLevels,
                             c.dstSubresource / dt->mipLevels, 1};
  EndRendering();
  BeforeTransfer({AccessKey(st->image)}, {AccessKey(dt->image)});
  if (st->sampleCount == 1) {
    // The source's sample count was lowered to 1 on a device without multisampling.
    VkImageCopy ic{s, {}, d, {}, e};
    vkCmdCopyImage(Cmd(), st->image, VK_IMAGE_LAYOUT_GENERAL, dt->image, VK_IMAGE_LAYOUT_GENERAL, 1, &ic);
  } else {
    VkImageResolve r{s, {}, d, {}, e};
    vkCmdResolveImage(Cmd(), st->image, VK_IMAGE_LAYOUT_GENERAL, dt->image, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
  }
}

}  // namespace zr::d3d11
