#include "pipeline_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "spirv_patch.h"
#include "translation.h"

namespace zr::d3d11 {
namespace {

// Says on the debugger output what the driver refused; `text` takes the result as %d.
void SayRefused(const char* text, VkResult result) {
  char line[200];
  std::snprintf(line, sizeof(line), text, static_cast<int>(result));
  DebugPrint(line);
}

// Each vertex-shader input from the input-layout element of its semantic.
void DescribeVertexInput(const ContextState& state, std::vector<VkVertexInputAttributeDescription>* attributes,
                         std::vector<VkVertexInputBindingDescription>* bindings) {
  if (!state.inputLayout) return;
  for (const SignatureElement& in : state.vs->container.inputs) {
    if (in.systemValue != SystemValue::None || in.location == kNoLocation) continue;
    for (const InputElement& e : state.inputLayout->elements) {
      if (e.semanticName != in.semanticName || e.semanticIndex != in.semanticIndex) continue;
      attributes->push_back({in.location, e.slot, e.vkFormat, e.offset});
      bool known = false;
      for (auto& b : *bindings) known = known || b.binding == e.slot;
      if (!known)
        bindings->push_back({e.slot, state.strides[e.slot],
                             e.perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    }
  }
}

VkPipelineRasterizationStateCreateInfo RasterizationOf(const VulkanDevice& vk, const D3D11_RASTERIZER_DESC& rd) {
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.depthClampEnable = !rd.DepthClipEnable && vk.enabledFeatures.depthClamp;
  rs.polygonMode = rd.FillMode == D3D11_FILL_WIREFRAME && vk.enabledFeatures.fillModeNonSolid ? VK_POLYGON_MODE_LINE
                                                                                              : VK_POLYGON_MODE_FILL;
  rs.cullMode = CullModeOf(rd.CullMode);
  // The viewport is flipped (negative height), so the screen-space winding D3D
  // describes is the one Vulkan sees in framebuffer coordinates.
  rs.frontFace = rd.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  rs.depthBiasEnable = rd.DepthBias != 0 || rd.SlopeScaledDepthBias != 0.0f;
  rs.depthBiasConstantFactor = static_cast<float>(rd.DepthBias);
  rs.depthBiasClamp = vk.enabledFeatures.depthBiasClamp ? rd.DepthBiasClamp : 0.0f;
  rs.depthBiasSlopeFactor = rd.SlopeScaledDepthBias;
  rs.lineWidth = 1.0f;
  return rs;
}

VkPipelineDepthStencilStateCreateInfo DepthStencilOf(const D3D11_DEPTH_STENCIL_DESC& dd, bool hasDepth,
                                                     bool hasStencil) {
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  ds.depthTestEnable = hasDepth && dd.DepthEnable;
  ds.depthWriteEnable = hasDepth && dd.DepthEnable && dd.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
  ds.depthCompareOp = CompareOpOf(dd.DepthFunc);
  ds.stencilTestEnable = hasStencil && dd.StencilEnable;
  ds.front = StencilFaceOf(dd.FrontFace, dd);
  ds.back = StencilFaceOf(dd.BackFace, dd);
  ds.maxDepthBounds = 1.0f;
  return ds;
}

// The blend state and format of each colour target up to the last one bound; returns
// their count.
uint32_t DescribeColorTargets(const D3D11_BLEND_DESC& bd, const uint32_t* keyFormats,
                              VkPipelineColorBlendAttachmentState* blends, VkFormat* formats) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
    if (keyFormats[i]) count = i + 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& t = bd.RenderTarget[bd.IndependentBlendEnable ? i : 0];
    formats[i] = static_cast<VkFormat>(keyFormats[i]);
    blends[i] = {t.BlendEnable && formats[i] != VK_FORMAT_UNDEFINED,
                 BlendFactorOf(t.SrcBlend),
                 BlendFactorOf(t.DestBlend),
                 BlendOpOf(t.BlendOp),
                 BlendFactorOf(t.SrcBlendAlpha),
                 BlendFactorOf(t.DestBlendAlpha),
                 BlendOpOf(t.BlendOpAlpha),
                 static_cast<VkColorComponentFlags>(t.RenderTargetWriteMask)};
  }
  return count;
}

}  // namespace

size_t PipelineCache::KeyHash::operator()(const Key& k) const {
  const auto* p = reinterpret_cast<const uint8_t*>(&k);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof(k); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return static_cast<size_t>(h);
}

bool PipelineCache::KeyEqual::operator()(const Key& a, const Key& b) const {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

PipelineCache::~PipelineCache() {
  for (auto& [key, pipeline] : pipelines_) vkDestroyPipeline(vk_.device, pipeline, nullptr);
  for (auto& p : programs_) {
    vkDestroyPipelineLayout(vk_.device, p->layout, nullptr);
    vkDestroyDescriptorSetLayout(vk_.device, p->setLayout, nullptr);
  }
}

Program* PipelineCache::GetProgram(const ContextState& state) {
  uint64_t vs = state.vs->Uid(), gs = state.gs ? state.gs->Uid() : 0, ps = state.ps ? state.ps->Uid() : 0;
  if (lastProgram_ && lastProgram_->vs == vs && lastProgram_->gs == gs && lastProgram_->ps == ps) return lastProgram_;
  for (auto& p : programs_) {
    if (p->vs == vs && p->gs == gs && p->ps == ps) return lastProgram_ = p.get();
  }
  auto p = std::make_unique<Program>();
  p->vs = vs, p->gs = gs, p->ps = ps;
  const ShaderData* shaders[kStageSlots] = {state.vs.get(), state.gs.get(), state.ps.get()};
  for (int s = 0; s < kStageSlots; ++s) {
    if (!shaders[s]) continue;
    const StageSlot slot = static_cast<StageSlot>(s);
    for (const ResourceBindingDesc& b : shaders[s]->container.bindings) {
      const VkDescriptorType type = DescriptorTypeOf(b.kind);
      if (type == VK_DESCRIPTOR_TYPE_MAX_ENUM || b.set != kDescriptorSet) {
        p->usable = false;
        continue;
      }
      for (uint32_t i = 0; i < b.arraySize; ++i)
        p->bindings.push_back({b.binding + i, type, slot, b.registerClass, b.registerNumber + i, b.dimension});
      p->layoutBindings.push_back({b.binding, type, b.arraySize, StageFlagOf(slot), nullptr});
    }
  }
  if (p->bindings.size() > kMaxDescriptors) p->usable = false;
  programs_.push_back(std::move(p));
  return lastProgram_ = programs_.back().get();
}

bool PipelineCache::MakeLayout(Program& p) {
  if (p.layout) return true;
  VkResult r = VK_SUCCESS;
  if (!p.setLayout) {
    VkDescriptorSetLayoutCreateInfo sci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    sci.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    sci.bindingCount = static_cast<uint32_t>(p.layoutBindings.size());
    sci.pBindings = p.layoutBindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    r = vkCreateDescriptorSetLayout(vk_.device, &sci, nullptr, &setLayout);
    if (r == VK_SUCCESS) p.setLayout = setLayout;
  }
  if (r == VK_SUCCESS) {
    VkPipelineLayoutCreateInfo lci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    lci.setLayoutCount = 1;
    lci.pSetLayouts = &p.setLayout;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    r = vkCreatePipelineLayout(vk_.device, &lci, nullptr, &layout);
    if (r == VK_SUCCESS) p.layout = layout;
  }
  if (r == VK_SUCCESS) return true;
  if (!p.failureSaid)
    SayRefused(
        "D3D11 ERROR: the driver refused the layout of a shader combination (VkResult %d): its draws are skipped "
        "until it can be made\n",
        r);
  p.failureSaid = true;
  return false;
}

PipelineCache::Key PipelineCache::MakeKey(const ContextState& state, const Program& program) {
  Key key;
  std::memset(&key, 0, sizeof(key));
  key.vs = program.vs, key.gs = program.gs, key.ps = program.ps;
  key.inputLayout = state.inputLayout ? state.inputLayout->Uid() : 0;
  key.rasterizer = state.rasterizer ? state.rasterizer->Uid() : 0;
  key.depthStencil = state.depthStencil ? state.depthStencil->Uid() : 0;
  key.blend = state.blend ? state.blend->Uid() : 0;
  key.topology = state.topology;
  key.sampleMask = state.sampleMask;
  key.samples = 1;
  for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
    if (RenderTargetView* v = state.renderTargets[i].get()) {
      key.colorFormats[i] = v->vkFormat;
      key.samples = v->texture->sampleCount;
    }
  }
  if (state.depthStencilView) {
    key.depthFormat = state.depthStencilView->vkFormat;
    key.samples = state.depthStencilView->texture->sampleCount;
  }
  if (state.inputLayout)
    for (const InputElement& e : state.inputLayout->elements) key.strides[e.slot] = state.strides[e.slot];
  return key;
}

VkPipeline PipelineCache::GetPipeline(const ContextState& state, const Program& program) {
  const Key key = MakeKey(state, program);
  // A combination the driver refused before is tried again, and not said again.
  auto it = pipelines_.find(key);
  if (it != pipelines_.end() && it->second) return it->second;
  const bool refusedBefore = it != pipelines_.end();
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (VkResult r = Build(state, program, key, &pipeline); r != VK_SUCCESS) {
    pipeline = VK_NULL_HANDLE;
    if (!refusedBefore)
      SayRefused(
          "D3D11 ERROR: the driver refused a pipeline (VkResult %d): draws with these shaders and states are skipped "
          "until it can be built\n",
          r);
  }
  pipelines_.insert_or_assign(key, pipeline);
  return pipeline;
}

VkResult PipelineCache::MakeStages(const ContextState& state, VkPipelineShaderStageCreateInfo* stages, uint32_t* count,
                                   VkShaderModule* patched) {
  const ShaderData* shaders[kStageSlots] = {state.vs.get(), state.gs.get(), state.ps.get()};
  const ShaderData* producer = nullptr;
  *count = 0;
  for (int s = 0; s < kStageSlots; ++s) {
    const ShaderData* sh = shaders[s];
    if (!sh) continue;
    VkShaderModule module = sh->module;
    if (producer) {
      const std::vector<uint32_t> words = MatchInputLocations(sh->container, producer->container);
      if (!words.empty()) {
        VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        mci.codeSize = words.size() * 4;
        mci.pCode = words.data();
        if (VkResult r = vkCreateShaderModule(vk_.device, &mci, nullptr, &patched[s]); r != VK_SUCCESS) {
          patched[s] = VK_NULL_HANDLE;
          return r;
        }
        module = patched[s];
      }
    }
    stages[*count] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[*count].stage = StageFlagOf(static_cast<StageSlot>(s));
    stages[*count].module = module;
    stages[*count].pName = sh->container.entryPoint.c_str();
    ++*count;
    producer = sh;
  }
  return VK_SUCCESS;
}

VkResult PipelineCache::Build(const ContextState& state, const Program& program, const Key& key, VkPipeline* out) {
  VkPipelineShaderStageCreateInfo stages[kStageSlots];
  VkShaderModule patched[kStageSlots] = {};
  uint32_t stageCount = 0;
  VkResult result = MakeStages(state, stages, &stageCount, patched);

  std::vector<VkVertexInputAttributeDescription> attributes;
  std::vector<VkVertexInputBindingDescription> bindings;
  DescribeVertexInput(state, &attributes, &bindings);
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
  vi.pVertexBindingDescriptions = bindings.data();
  vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vi.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = TopologyOf(state.topology);
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  const VkPipelineRasterizationStateCreateInfo rs =
      RasterizationOf(vk_, state.rasterizer ? state.rasterizer->desc : DefaultRasterizerDesc());

  const D3D11_BLEND_DESC bd = state.blend ? state.blend->desc : DefaultBlendDesc();
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = static_cast<VkSampleCountFlagBits>(key.samples);
  const VkSampleMask sampleMask = state.sampleMask;
  ms.pSampleMask = &sampleMask;
  ms.alphaToCoverageEnable = bd.AlphaToCoverageEnable;

  const bool hasDepth = key.depthFormat != 0;
  const bool hasStencil = hasDepth && HasStencil(static_cast<VkFormat>(key.depthFormat));
  const VkPipelineDepthStencilStateCreateInfo ds =
      DepthStencilOf(state.depthStencil ? state.depthStencil->desc : DefaultDepthStencilDesc(), hasDepth, hasStencil);

  VkPipelineColorBlendAttachmentState blends[kMaxRenderTargets];
  VkFormat colorFormats[kMaxRenderTargets];
  const uint32_t colorCount = DescribeColorTargets(bd, key.colorFormats, blends, colorFormats);
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = colorCount;
  cb.pAttachments = blends;
  const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                     VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = 4;
  dy.pDynamicStates = dynamics;
  VkPipelineRenderingCreateInfo rci{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rci.colorAttachmentCount = colorCount;
  rci.pColorAttachmentFormats = colorFormats;
  rci.depthAttachmentFormat = hasDepth ? static_cast<VkFormat>(key.depthFormat) : VK_FORMAT_UNDEFINED;
  rci.stencilAttachmentFormat = hasStencil ? static_cast<VkFormat>(key.depthFormat) : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo pci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pci.pNext = &rci;
  pci.stageCount = stageCount;
  pci.pStages = stages;
  pci.pVertexInputState = &vi;
  pci.pInputAssemblyState = &ia;
  pci.pViewportState = &vp;
  pci.pRasterizationState = &rs;
  pci.pMultisampleState = &ms;
  pci.pDepthStencilState = &ds;
  pci.pColorBlendState = &cb;
  pci.pDynamicState = &dy;
  pci.layout = program.layout;
  if (result == VK_SUCCESS) result = vkCreateGraphicsPipelines(vk_.device, VK_NULL_HANDLE, 1, &pci, nullptr, out);
  for (VkShaderModule m : patched)
    if (m) vkDestroyShaderModule(vk_.device, m, nullptr);
  return result;
}

}  // namespace zr::d3d11
