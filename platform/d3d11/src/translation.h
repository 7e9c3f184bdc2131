// Direct3D 11 enumerations as Vulkan's: one function per enumeration.
#pragma once

#include <d3d11.h>
#include <shader_container.h>
#include <vulkan/vulkan.h>

#include <cstdint>

namespace zr::d3d11 {

enum StageSlot : uint8_t;  // commands.h

// VK_PRIMITIVE_TOPOLOGY_MAX_ENUM for a topology Vulkan cannot draw (patch lists, undefined).
VkPrimitiveTopology TopologyOf(D3D11_PRIMITIVE_TOPOLOGY topology);
VkCompareOp CompareOpOf(D3D11_COMPARISON_FUNC func);
VkStencilOp StencilOpOf(D3D11_STENCIL_OP op);
// One face of the stencil test, with the description's masks.
VkStencilOpState StencilFaceOf(const D3D11_DEPTH_STENCILOP_DESC& face, const D3D11_DEPTH_STENCIL_DESC& desc);
VkBlendFactor BlendFactorOf(D3D11_BLEND blend);
VkBlendOp BlendOpOf(D3D11_BLEND_OP op);
VkCullModeFlags CullModeOf(D3D11_CULL_MODE mode);
VkSamplerAddressMode AddressModeOf(D3D11_TEXTURE_ADDRESS_MODE mode);
VkShaderStageFlagBits StageFlagOf(StageSlot slot);
// VK_DESCRIPTOR_TYPE_MAX_ENUM for the kinds the layer does not bind.
VkDescriptorType DescriptorTypeOf(DescriptorKind kind);
// Whether a depth format has a stencil aspect.
bool HasStencil(VkFormat format);

}  // namespace zr::d3d11
