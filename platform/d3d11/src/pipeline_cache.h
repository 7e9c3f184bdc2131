// Programs and Vulkan pipelines, made on first use and kept for the executor's life.
//
// A program is the shaders bound together: their descriptor bindings in one
// push-descriptor set and the pipeline layout over it. A pipeline is built per
// combination of program, input layout, states, target formats, sample count and
// topology (its key), with each stage's inputs moved to where the stage before it wrote
// them.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "commands.h"

namespace zr::d3d11 {

// The most descriptors one draw pushes.
constexpr uint32_t kMaxDescriptors = 32;

struct Program {
  uint64_t vs = 0, gs = 0, ps = 0;
  struct Binding {
    uint32_t binding;
    VkDescriptorType type;
    StageSlot stage;
    RegisterClass registerClass;
    uint32_t registerNumber;
    D3D_SRV_DIMENSION dimension;
  };
  std::vector<Binding> bindings;
  std::vector<VkDescriptorSetLayoutBinding> layoutBindings;
  // Made on first use, and tried again at the next draw when the driver refused.
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  bool usable = true;  // every binding can be pushed
  bool failureSaid = false;
};

class PipelineCache {
 public:
  explicit PipelineCache(VulkanDevice& vk) : vk_(vk) {}
  // The GPU must be done with every pipeline (the queue idle).
  ~PipelineCache();
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;

  // The program of the bound shaders (a vertex shader is bound).
  Program* GetProgram(const ContextState& state);
  // The program's layouts, made on first use; false (said once) when the driver refuses.
  bool MakeLayout(Program& program);
  // The pipeline for drawing `state` with `program`; null when the driver refuses it,
  // which is said once per combination and asked again at the next draw.
  VkPipeline GetPipeline(const ContextState& state, const Program& program);

 private:
  // Everything a pipeline is built from; zero-filled so it hashes as bytes.
  struct Key {
    uint64_t vs, gs, ps, inputLayout, rasterizer, depthStencil, blend;
    uint32_t topology, samples, sampleMask, depthFormat;
    uint32_t colorFormats[kMaxRenderTargets];
    uint32_t strides[kMaxVertexBuffers];
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const;
  };

  static Key MakeKey(const ContextState& state, const Program& program);
  [[nodiscard]] VkResult Build(const ContextState& state, const Program& program, const Key& key, VkPipeline* out);
  // The shader stages, with modules made for consumers whose inputs had to move
  // (`patched`, destroyed by the caller once the pipeline is built).
  [[nodiscard]] VkResult MakeStages(const ContextState& state, VkPipelineShaderStageCreateInfo* stages, uint32_t* count,
                                    VkShaderModule* patched);

  VulkanDevice& vk_;
  std::unordered_map<Key, VkPipeline, KeyHash, KeyEqual> pipelines_;
  std::vector<std::unique_ptr<Program>> programs_;
  Program* lastProgram_ = nullptr;
};

}  // namespace zr::d3d11
