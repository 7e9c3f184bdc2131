/*
 * Maps Direct3D 11 pipeline enumerations onto Vulkan's, one stateless function per enumeration,
 * each a switch or a chain of conditionals. A value a function does not name falls to a fixed
 * result: a neutral one for stencil, blend, cull and address modes, and MAX_ENUM for topologies
 * and descriptor kinds, which the caller must check for and reject. StencilFaceOf builds one
 * stencil face from StencilOpOf and CompareOpOf plus the masks of the whole depth-stencil
 * description.
 */
#include "translation.h"

#include "commands.h"

namespace zr::d3d11 {

VkPrimitiveTopology TopologyOf(D3D11_PRIMITIVE_TOPOLOGY t) {
  switch (t) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY;
    // Patch lists and the undefined topology land here, so a caller must test for
    // VK_PRIMITIVE_TOPOLOGY_MAX_ENUM before building a pipeline.
    default:
      return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  }
}

// Both enumerations list the same eight comparisons in the same order, Direct3D's from 1 (NEVER)
// and Vulkan's from 0, so the subtraction maps for example D3D11_COMPARISON_LESS (2) to
// VK_COMPARE_OP_LESS (1); no range check is made, so the input must be one of the eight.
VkCompareOp CompareOpOf(D3D11_COMPARISON_FUNC f) { return static_cast<VkCompareOp>(f - D3D11_COMPARISON_NEVER); }

VkStencilOp StencilOpOf(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_ZERO:
      return VK_STENCIL_OP_ZERO;
    case D3D11_STENCIL_OP_REPLACE:
      return VK_STENCIL_OP_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT:
      return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case D3D11_STENCIL_OP_DECR_SAT:
      return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case D3D11_STENCIL_OP_INVERT:
      return VK_STENCIL_OP_INVERT;
    case D3D11_STENCIL_OP_INCR:
      return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case D3D11_STENCIL_OP_DECR:
      return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    // D3D11_STENCIL_OP_KEEP and any value not named above become VK_STENCIL_OP_KEEP.
    default:
      return VK_STENCIL_OP_KEEP;
  }
}

VkStencilOpState StencilFaceOf(const D3D11_DEPTH_STENCILOP_DESC& f, const D3D11_DEPTH_STENCIL_DESC& d) {
  // The order follows VkStencilOpState: fail, pass, depth-fail, compare, compare mask, write mask,
  // reference. Both faces take the description's single read and write mask, and the reference is
  // left 0 because Direct3D gives it when the state is bound, not in the description.
  return {StencilOpOf(f.StencilFailOp),
          StencilOpOf(f.StencilPassOp),
          StencilOpOf(f.StencilDepthFailOp),
          CompareOpOf(f.StencilFunc),
          d.StencilReadMask,
          d.StencilWriteMask,
          0};
}

VkBlendFactor BlendFactorOf(D3D11_BLEND b) {
  switch (b) {
    case D3D11_BLEND_ZERO:
      return VK_BLEND_FACTOR_ZERO;
    case D3D11_BLEND_ONE:
      return VK_BLEND_FACTOR_ONE;
    case D3D11_BLEND_SRC_COLOR:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR:
      return VK_BLEND_FACTOR_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT:
      return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR:
      return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR:
      return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case D3D11_BLEND_SRC1_COLOR:
      return VK_BLEND_FACTOR_SRC1_COLOR;
    case D3D11_BLEND_INV_SRC1_COLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case D3D11_BLEND_SRC1_ALPHA:
      return VK_BLEND_FACTOR_SRC1_ALPHA;
    case D3D11_BLEND_INV_SRC1_ALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    // Any factor not named above falls back to ONE.
    default:
      return VK_BLEND_FACTOR_ONE;
  }
}

VkBlendOp BlendOpOf(D3D11_BLEND_OP op) {
  switch (op) {
    case D3D11_BLEND_OP_SUBTRACT:
      return VK_BLEND_OP_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN:
      return VK_BLEND_OP_MIN;
    case D3D11_BLEND_OP_MAX:
      return VK_BLEND_OP_MAX;
    default:
      // D3D11_BLEND_OP_ADD and any op not named above become VK_BLEND_OP_ADD.
      return VK_BLEND_OP_ADD;
  }
}

VkCullModeFlags CullModeOf(D3D11_CULL_MODE m) {
  // D3D11_CULL_NONE and any other value turn culling off; winding is not decided here.
  return m == D3D11_CULL_BACK    ? VK_CULL_MODE_BACK_BIT
         : m == D3D11_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                 : VK_CULL_MODE_NONE;
}

VkSamplerAddressMode AddressModeOf(D3D11_TEXTURE_ADDRESS_MODE m) {
  switch (m) {
    case D3D11_TEXTURE_ADDRESS_MIRROR:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case D3D11_TEXTURE_ADDRESS_BORDER:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
      return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default:
      // D3D11_TEXTURE_ADDRESS_WRAP and any mode not named above become REPEAT.
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

VkShaderStageFlagBits StageFlagOf(StageSlot slot) {
  // Only the vertex and geometry slots are tested; every other slot, the pixel slot included, is
  // taken as the fragment stage.
  return slot == kVS   ? VK_SHADER_STAGE_VERTEX_BIT
         : slot == kGS ? VK_SHADER_STAGE_GEOMETRY_BIT
                       : VK_SHADER_STAGE_FRAGMENT_BIT;
}

VkDescriptorType DescriptorTypeOf(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::UniformBuffer:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case DescriptorKind::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case DescriptorKind::SampledImage:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    default:
      return VK_DESCRIPTOR_TYPE_MAX_ENUM;
  }
}

bool HasStencil(VkFormat f) {
  // Only the three combined depth-stencil formats and S8_UINT count; pure depth formats such as
  // D16_UNORM or D32_SFLOAT return false.
  return f == VK_FORMAT_D24_UNORM_S8_UINT || f == VK_FORMAT_D32_SFLOAT_S8_UINT || f == VK_FORMAT_D16_UNORM_S8_UINT ||
         f == VK_FORMAT_S8_UINT;
}

}  // namespace zr::d3d11
