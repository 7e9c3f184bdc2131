#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device.h"
#include "translation.h"

namespace zr::d3d11 {
namespace {

bool ValidComparison(UINT f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; }
bool ValidStencilOp(UINT op) { return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR; }
bool ValidFace(const D3D11_DEPTH_STENCILOP_DESC& f) {
  return ValidStencilOp(EnumBits(f.StencilFailOp)) && ValidStencilOp(EnumBits(f.StencilDepthFailOp)) &&
         ValidStencilOp(EnumBits(f.StencilPassOp)) && ValidComparison(EnumBits(f.StencilFunc));
}
bool ValidBlend(UINT b) {
  return (b >= D3D11_BLEND_ZERO && b <= D3D11_BLEND_SRC_ALPHA_SAT) ||
         (b >= D3D11_BLEND_BLEND_FACTOR && b <= D3D11_BLEND_INV_SRC1_ALPHA);
}
// The alpha factors: every blend factor but the colour ones.
bool ValidAlphaBlend(UINT b) {
  return ValidBlend(b) && b != D3D11_BLEND_SRC_COLOR && b != D3D11_BLEND_INV_SRC_COLOR && b != D3D11_BLEND_DEST_COLOR &&
         b != D3D11_BLEND_INV_DEST_COLOR && b != D3D11_BLEND_SRC1_COLOR && b != D3D11_BLEND_INV_SRC1_COLOR;
}
bool ValidBlendOp(UINT op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; }
bool ValidTargetBlend(const D3D11_RENDER_TARGET_BLEND_DESC& t) {
  return ValidBlend(EnumBits(t.SrcBlend)) && ValidBlend(EnumBits(t.DestBlend)) && ValidBlendOp(EnumBits(t.BlendOp)) &&
         ValidAlphaBlend(EnumBits(t.SrcBlendAlpha)) && ValidAlphaBlend(EnumBits(t.DestBlendAlpha)) &&
         ValidBlendOp(EnumBits(t.BlendOpAlpha));
}
bool ValidAddress(UINT m) { return m >= D3D11_TEXTURE_ADDRESS_WRAP && m <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE; }
bool ValidFilter(UINT f) {
  // Bits: 0x1 linear mip, 0x4 linear magnification, 0x10 linear minification,
  // 0x55 anisotropic, 0x180 the reduction (comparison, minimum, maximum).
  UINT base = f & 0x7f;
  if (f & ~0x1ffu) return false;
  return base == 0x55 || (base & ~0x15u) == 0;
}

}  // namespace

template <>
const char* DepthStencilState::TypeName() const {
  return "ID3D11DepthStencilState";
}
template <>
const char* RasterizerState::TypeName() const {
  return "ID3D11RasterizerState";
}
template <>
const char* BlendState::TypeName() const {
  return "ID3D11BlendState";
}
template <>
const char* SamplerState::TypeName() const {
  return "ID3D11SamplerState";
}

template <typename Iface, typename Desc>
StateObject<Iface, Desc>::~StateObject() {
  this->OwnerDevice()->Vk().DestroyLater(VK_OBJECT_TYPE_SAMPLER, sampler);
}

template class StateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
template class StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
template class StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;
template class StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc() {
  D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                  D3D11_COMPARISON_ALWAYS};
  return {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, face, face};
}

D3D11_RASTERIZER_DESC DefaultRasterizerDesc() {
  return {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
}

D3D11_BLEND_DESC DefaultBlendDesc() {
  D3D11_BLEND_DESC d{};
  for (auto& rt : d.RenderTarget)
    rt = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  return d;
}

// The device dedupes states by the bytes of their normalised descriptions, so these are
// built in zero-filled storage field by field: padding bytes never tell them apart.
HRESULT NormalizeDepthStencil(const D3D11_DEPTH_STENCIL_DESC& in, D3D11_DEPTH_STENCIL_DESC* out) {
  const bool depth = in.DepthEnable, stencil = in.StencilEnable;
  if (depth && (EnumBits(in.DepthWriteMask) > D3D11_DEPTH_WRITE_MASK_ALL || !ValidComparison(EnumBits(in.DepthFunc))))
    return E_INVALIDARG;
  if (stencil && (!ValidFace(in.FrontFace) || !ValidFace(in.BackFace))) return E_INVALIDARG;
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  D3D11_DEPTH_STENCIL_DESC d;
  std::memset(&d, 0, sizeof(d));
  d.DepthEnable = depth ? TRUE : FALSE;
  d.DepthWriteMask = depth ? in.DepthWriteMask : D3D11_DEPTH_WRITE_MASK_ZERO;
  d.DepthFunc = depth ? in.DepthFunc : D3D11_COMPARISON_ALWAYS;
  d.StencilEnable = stencil ? TRUE : FALSE;
  d.StencilReadMask = stencil ? in.StencilReadMask : 0;
  d.StencilWriteMask = stencil ? in.StencilWriteMask : 0;
  d.FrontFace = stencil ? in.FrontFace : keep;
  d.BackFace = stencil ? in.BackFace : keep;
  *out = d;
  return S_OK;
}

HRESULT NormalizeRasterizer(const D3D11_RASTERIZER_DESC& in, D3D11_RASTERIZER_DESC* out) {
  const UINT fill = EnumBits(in.FillMode), cull = EnumBits(in.CullMode);
  if ((fill != D3D11_FILL_SOLID && fill != D3D11_FILL_WIREFRAME) || cull < D3D11_CULL_NONE || cull > D3D11_CULL_BACK ||
      std::isnan(in.DepthBiasClamp) || std::isnan(in.SlopeScaledDepthBias))
    return E_INVALIDARG;
  D3D11_RASTERIZER_DESC d = in;
  d.FrontCounterClockwise = d.FrontCounterClockwise ? TRUE : FALSE;
  d.DepthClipEnable = d.DepthClipEnable ? TRUE : FALSE;
  d.ScissorEnable = d.ScissorEnable ? TRUE : FALSE;
  d.MultisampleEnable = d.MultisampleEnable ? TRUE : FALSE;
  d.AntialiasedLineEnable = d.AntialiasedLineEnable ? TRUE : FALSE;
  *out = d;
  return S_OK;
}

HRESULT NormalizeBlend(const D3D11_BLEND_DESC& in, D3D11_BLEND_DESC* out) {
  D3D11_BLEND_DESC d;
  std::memset(&d, 0, sizeof(d));
  d.AlphaToCoverageEnable = in.AlphaToCoverageEnable ? TRUE : FALSE;
  // Without independent blending only the first target's description counts.
  const int targets = in.IndependentBlendEnable ? 8 : 1;
  bool allAlike = true;
  for (int i = 0; i < 8; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& t = in.RenderTarget[i < targets ? i : 0];
    const bool on = t.BlendEnable;
    if ((t.RenderTargetWriteMask & ~D3D11_COLOR_WRITE_ENABLE_ALL) || (on && !ValidTargetBlend(t))) return E_INVALIDARG;
    D3D11_RENDER_TARGET_BLEND_DESC& rt = d.RenderTarget[i];
    rt.BlendEnable = on ? TRUE : FALSE;
    rt.SrcBlend = on ? t.SrcBlend : D3D11_BLEND_ONE;
    rt.DestBlend = on ? t.DestBlend : D3D11_BLEND_ZERO;
    rt.BlendOp = on ? t.BlendOp : D3D11_BLEND_OP_ADD;
    rt.SrcBlendAlpha = on ? t.SrcBlendAlpha : D3D11_BLEND_ONE;
    rt.DestBlendAlpha = on ? t.DestBlendAlpha : D3D11_BLEND_ZERO;
    rt.BlendOpAlpha = on ? t.BlendOpAlpha : D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = t.RenderTargetWriteMask;
    allAlike = allAlike && std::memcmp(&rt, &d.RenderTarget[0], sizeof(rt)) == 0;
  }
  // Independent blending with every target alike is the same state as without.
  d.IndependentBlendEnable = allAlike ? FALSE : TRUE;
  *out = d;
  return S_OK;
}

HRESULT NormalizeSampler(const D3D11_SAMPLER_DESC& in, D3D11_SAMPLER_DESC* out) {
  const UINT filter = EnumBits(in.Filter);
  if (!ValidFilter(filter) || !ValidAddress(EnumBits(in.AddressU)) || !ValidAddress(EnumBits(in.AddressV)) ||
      !ValidAddress(EnumBits(in.AddressW)) || std::isnan(in.MipLODBias) || std::isnan(in.MinLOD) ||
      std::isnan(in.MaxLOD))
    return E_INVALIDARG;
  D3D11_SAMPLER_DESC d = in;
  if ((filter & 0x180) == 0x80) {
    if (!ValidComparison(EnumBits(in.ComparisonFunc))) return E_INVALIDARG;
  } else {
    d.ComparisonFunc = D3D11_COMPARISON_NEVER;
  }
  if ((filter & 0x7f) == D3D11_FILTER_ANISOTROPIC) {
    if (in.MaxAnisotropy < 1 || in.MaxAnisotropy > D3D11_MAX_MAXANISOTROPY) return E_INVALIDARG;
  } else {
    d.MaxAnisotropy = 0;
  }
  const bool border = d.AddressU == D3D11_TEXTURE_ADDRESS_BORDER || d.AddressV == D3D11_TEXTURE_ADDRESS_BORDER ||
                      d.AddressW == D3D11_TEXTURE_ADDRESS_BORDER;
  if (!border) std::fill(std::begin(d.BorderColor), std::end(d.BorderColor), 0.0f);
  d.MipLODBias = std::clamp(d.MipLODBias, -16.0f, 15.99f);
  *out = d;
  return S_OK;
}

VkResult MakeSampler(VulkanDevice& vk, const D3D11_SAMPLER_DESC& d, VkSampler* out) {
  VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  const UINT f = d.Filter;
  const bool anisotropic = (f & 0x7f) == D3D11_FILTER_ANISOTROPIC;
  sci.minFilter = (f & 0x10) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  sci.magFilter = (f & 0x04) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  sci.mipmapMode = (f & 0x01) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sci.addressModeU = AddressModeOf(d.AddressU);
  sci.addressModeV = AddressModeOf(d.AddressV);
  sci.addressModeW = AddressModeOf(d.AddressW);
  sci.mipLodBias =
      std::clamp(d.MipLODBias, -vk.properties.limits.maxSamplerLodBias, vk.properties.limits.maxSamplerLodBias);
  sci.anisotropyEnable = anisotropic && vk.enabledFeatures.samplerAnisotropy;
  sci.maxAnisotropy = std::clamp(static_cast<float>(d.MaxAnisotropy), 1.0f, vk.properties.limits.maxSamplerAnisotropy);
  sci.compareEnable = (f & 0x180) == 0x80;
  sci.compareOp = sci.compareEnable ? CompareOpOf(d.ComparisonFunc) : VK_COMPARE_OP_NEVER;
  sci.minLod = d.MinLOD;
  sci.maxLod = std::max(d.MinLOD, std::min(d.MaxLOD, VK_LOD_CLAMP_NONE));
  // Vulkan offers a few fixed border colours; pick the one nearest the one asked for.
  const float* c = d.BorderColor;
  const bool white = c[0] + c[1] + c[2] > 1.5f;
  sci.borderColor = white         ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                    : c[3] > 0.5f ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                  : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  return vkCreateSampler(vk.device, &sci, nullptr, out);
}

}  // namespace zr::d3d11
