// The views on textures (declared with the resources in resource.h).
#include <type_traits>

#include "device.h"
#include "resource.h"

namespace zr::d3d11 {

namespace {

bool IsCube(const TextureData& t) { return (t.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0; }

// Mip and layer ranges, "all the rest" counts resolved; false when out of range.
bool Range(const TextureData& t, uint32_t mip, uint32_t& mips, uint32_t layer, uint32_t& layers) {
  // Start mip or layer past the end fails here, before the subtractions below could wrap.
  if (mip >= t.mipLevels || layer >= t.arraySize) return false;
  // 0 or UINT32_MAX means "the rest": mipLevels 10 and mip 3 give mips 7.
  if (mips == UINT32_MAX || mips == 0) mips = t.mipLevels - mip;
  if (layers == UINT32_MAX || layers == 0) layers = t.arraySize - layer;
  return mip + mips <= t.mipLevels && layer + layers <= t.arraySize;
}

HRESULT ResolveSrv(const TextureData& t, D3D11_SHADER_RESOURCE_VIEW_DESC& d, VkImageViewType& type,
                   VkImageSubresourceRange& r) {
  // Defaults of one mip and one layer at 0 cover the view dimensions that carry no such fields,
  // such as TEXTURE2DMS.
  uint32_t mip = 0, mips = 1, layer = 0, layers = 1;
  switch (EnumBits(d.ViewDimension)) {
    case D3D11_SRV_DIMENSION_TEXTURE1D:
      type = VK_IMAGE_VIEW_TYPE_1D;
      mip = d.Texture1D.MostDetailedMip, mips = d.Texture1D.MipLevels;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
      type = VK_IMAGE_VIEW_TYPE_1D_ARRAY;
      mip = d.Texture1DArray.MostDetailedMip, mips = d.Texture1DArray.MipLevels;
      layer = d.Texture1DArray.FirstArraySlice, layers = d.Texture1DArray.ArraySize;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2D:
      type = VK_IMAGE_VIEW_TYPE_2D;
      mip = d.Texture2D.MostDetailedMip, mips = d.Texture2D.MipLevels;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
      type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      mip = d.Texture2DArray.MostDetailedMip, mips = d.Texture2DArray.MipLevels;
      layer = d.Texture2DArray.FirstArraySlice, layers = d.Texture2DArray.ArraySize;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
      type = VK_IMAGE_VIEW_TYPE_2D;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
      type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      layer = d.Texture2DMSArray.FirstArraySlice, layers = d.Texture2DMSArray.ArraySize;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
      type = VK_IMAGE_VIEW_TYPE_3D;
      mip = d.Texture3D.MostDetailedMip, mips = d.Texture3D.MipLevels;
      break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
      type = VK_IMAGE_VIEW_TYPE_CUBE;
      mip = d.TextureCube.MostDetailedMip, mips = d.TextureCube.MipLevels;
      // A single cube always starts at face 0 and spans its six faces.
      layers = 6;
      break;
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
      type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
      mip = d.TextureCubeArray.MostDetailedMip, mips = d.TextureCubeArray.MipLevels;
      // Two cubes from face 6 cover faces 6 to 17. Zero cubes are rejected here because Range
      // would otherwise read a count of 0 as "the rest".
      layer = d.TextureCubeArray.First2DArrayFace, layers = d.TextureCubeArray.NumCubes * 6;
      if (layers == 0) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  const bool wantsCube = type == VK_IMAGE_VIEW_TYPE_CUBE || type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
  const bool wantsMs =
      d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DMS || d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
  // The view must suit the texture: 1D views only on 1D textures, 3D only on 3D, and on a 2D
  // texture a cube view needs the TEXTURECUBE flag while a view is multisampled exactly when the
  // texture has more than one sample.
  const bool dimOk =
      t.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D
          ? type == VK_IMAGE_VIEW_TYPE_1D || type == VK_IMAGE_VIEW_TYPE_1D_ARRAY
      : t.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? type == VK_IMAGE_VIEW_TYPE_3D
      : t.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D
          ? (type == VK_IMAGE_VIEW_TYPE_2D || type == VK_IMAGE_VIEW_TYPE_2D_ARRAY || (wantsCube && IsCube(t))) &&
                wantsMs == (t.sampleCount > 1)
          : false;
  if (!dimOk) return E_INVALIDARG;
  if (!Range(t, mip, mips, layer, layers)) return E_INVALIDARG;
  if ((type == VK_IMAGE_VIEW_TYPE_1D || type == VK_IMAGE_VIEW_TYPE_2D || type == VK_IMAGE_VIEW_TYPE_3D) && layers != 1)
    layers = 1;
  if (wantsCube && layers % 6 != 0) return E_INVALIDARG;
  // The range keeps the texture's full aspect; Create narrows a sampled depth view to depth alone.
  r = {t.info.aspect, mip, mips, layer, layers};
  return S_OK;
}

// A null description views the whole texture, every mip and slice. Filling the array member also
// fills the plain one, since each plain member shares the leading fields of its array member in
// the union.
D3D11_SHADER_RESOURCE_VIEW_DESC DefaultSrv(const TextureData& t) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = t.format;
  if (t.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
    d.ViewDimension = t.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE1DARRAY : D3D11_SRV_DIMENSION_TEXTURE1D;
    d.Texture1DArray = {0, t.mipLevels, 0, t.arraySize};
  } else if (t.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
    d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    d.Texture3D = {0, t.mipLevels};
  } else if (t.sampleCount > 1) {
    d.ViewDimension = t.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURE2DMS;
    d.Texture2DMSArray = {0, t.arraySize};
  } else if (IsCube(t)) {
    // An arraySize of 6 gives one cube; 12 gives a cube array of 2.
    d.ViewDimension = t.arraySize > 6 ? D3D11_SRV_DIMENSION_TEXTURECUBEARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
    d.TextureCubeArray = {0, t.mipLevels, 0, t.arraySize / 6};
  } else {
    d.ViewDimension = t.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
    d.Texture2DArray = {0, t.mipLevels, 0, t.arraySize};
  }
  return d;
}

// The dimensions and bind flag of the two target view kinds, under one set of names.
template <typename Desc>
struct TargetKind;
template <>
struct TargetKind<D3D11_RENDER_TARGET_VIEW_DESC> {
  static constexpr UINT kBind = D3D11_BIND_RENDER_TARGET;
  static constexpr D3D11_RTV_DIMENSION k1D = D3D11_RTV_DIMENSION_TEXTURE1D,
                                       k1DArray = D3D11_RTV_DIMENSION_TEXTURE1DARRAY,
                                       k2D = D3D11_RTV_DIMENSION_TEXTURE2D,
                                       k2DArray = D3D11_RTV_DIMENSION_TEXTURE2DARRAY,
                                       k2DMS = D3D11_RTV_DIMENSION_TEXTURE2DMS,
                                       k2DMSArray = D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
};
template <>
struct TargetKind<D3D11_DEPTH_STENCIL_VIEW_DESC> {
  static constexpr UINT kBind = D3D11_BIND_DEPTH_STENCIL;
  static constexpr D3D11_DSV_DIMENSION k1D = D3D11_DSV_DIMENSION_TEXTURE1D,
                                       k1DArray = D3D11_DSV_DIMENSION_TEXTURE1DARRAY,
                                       k2D = D3D11_DSV_DIMENSION_TEXTURE2D,
                                       k2DArray = D3D11_DSV_DIMENSION_TEXTURE2DARRAY,
                                       k2DMS = D3D11_DSV_DIMENSION_TEXTURE2DMS,
                                       k2DMSArray = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
};

template <typename Desc>
HRESULT ResolveTarget(const TextureData& t, Desc& d, VkImageViewType& type, VkImageSubresourceRange& r) {
  using Kind = TargetKind<Desc>;
  uint32_t mip = 0, mips = 1, layer = 0, layers = 1;
  bool ms = false;
  if constexpr (std::is_same_v<Desc, D3D11_DEPTH_STENCIL_VIEW_DESC>) {
    // Only the two read-only bits are accepted in Flags; any other bit rejects the view.
    if (d.Flags & ~UINT{D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL}) return E_INVALIDARG;
  }
  switch (EnumBits(d.ViewDimension)) {
    case Kind::k1D:
      type = VK_IMAGE_VIEW_TYPE_1D, mip = d.Texture1D.MipSlice;
      break;
    case Kind::k1DArray:
      type = VK_IMAGE_VIEW_TYPE_1D_ARRAY, mip = d.Texture1DArray.MipSlice;
      layer = d.Texture1DArray.FirstArraySlice, layers = d.Texture1DArray.ArraySize;
      break;
    case Kind::k2D:
      type = VK_IMAGE_VIEW_TYPE_2D, mip = d.Texture2D.MipSlice;
      break;
    case Kind::k2DArray:
      type = VK_IMAGE_VIEW_TYPE_2D_ARRAY, mip = d.Texture2DArray.MipSlice;
      layer = d.Texture2DArray.FirstArraySlice, layers = d.Texture2DArray.ArraySize;
      break;
    // A multisampled target has no mip field and stays at mip 0.
    case Kind::k2DMS:
      type = VK_IMAGE_VIEW_TYPE_2D, ms = true;
      break;
    case Kind::k2DMSArray:
      type = VK_IMAGE_VIEW_TYPE_2D_ARRAY, ms = true;
      layer = d.Texture2DMSArray.FirstArraySlice, layers = d.Texture2DMSArray.ArraySize;
      break;
    default:
      return E_INVALIDARG;
  }
  bool is1D = type == VK_IMAGE_VIEW_TYPE_1D || type == VK_IMAGE_VIEW_TYPE_1D_ARRAY;
  // No target dimension maps to a 3D view type, so a 3D description already failed in the switch;
  // this then requires a 1D view on a 1D texture and a 2D view on a 2D texture.
  if (t.dimension != (is1D ? D3D11_RESOURCE_DIMENSION_TEXTURE1D : D3D11_RESOURCE_DIMENSION_TEXTURE2D))
    return E_INVALIDARG;
  if (!is1D && ms != (t.sampleCount > 1)) return E_INVALIDARG;
  // With mips fixed at 1 this only checks that the mip slice exists; an ArraySize of 0 or
  // UINT32_MAX reaches to the last slice.
  if (!Range(t, mip, mips, layer, layers)) return E_INVALIDARG;
  // A target always covers exactly one mip level.
  r = {t.info.aspect, mip, 1, layer, layers};
  return S_OK;
}

// What a null description means: the whole of mip 0, every array slice.
template <typename Desc>
Desc DefaultTarget(const TextureData& t) {
  using Kind = TargetKind<Desc>;
  Desc d{};
  d.Format = t.format;
  const bool arr = t.arraySize > 1;
  if (t.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
    d.ViewDimension = arr ? Kind::k1DArray : Kind::k1D;
    // Texture1D's only field, MipSlice, is the first field of Texture1DArray, so one assignment
    // serves both dimensions.
    d.Texture1DArray = {0, 0, t.arraySize};
  } else if (t.sampleCount > 1) {
    d.ViewDimension = arr ? Kind::k2DMSArray : Kind::k2DMS;
    d.Texture2DMSArray = {0, t.arraySize};
  } else {
    d.ViewDimension = arr ? Kind::k2DArray : Kind::k2D;
    d.Texture2DArray = {0, 0, t.arraySize};
  }
  return d;
}

HRESULT ResolveView(const TextureData& t, const D3D11_SHADER_RESOURCE_VIEW_DESC* in, D3D11_SHADER_RESOURCE_VIEW_DESC& d,
                    VkImageViewType& type, VkImageSubresourceRange& r) {
  // The bind flag is checked before the description is read, so a texture made without
  // D3D11_BIND_SHADER_RESOURCE fails even with a valid description.
  if (!(t.bindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
  d = in ? *in : DefaultSrv(t);
  return ResolveSrv(t, d, type, r);
}
template <typename Desc>
HRESULT ResolveView(const TextureData& t, const Desc* in, Desc& d, VkImageViewType& type, VkImageSubresourceRange& r) {
  if (!(t.bindFlags & TargetKind<Desc>::kBind)) return E_INVALIDARG;
  d = in ? *in : DefaultTarget<Desc>(t);
  return ResolveTarget(t, d, type, r);
}

}  // namespace

template <typename Iface, typename Desc>
HRESULT View<Iface, Desc>::Create(Device* device, ID3D11Resource* resource, const Desc* desc, View** out) {
  TextureData* t = AsTexture(resource);
  // Resources that are not textures, or textures with no image, cannot be viewed.
  if (!t || !t->image) return E_INVALIDARG;
  Desc d{};
  VkImageViewType type{};
  VkImageSubresourceRange range{};
  HRESULT hr = ResolveView(*t, desc, d, type, range);
  if (FAILED(hr)) return hr;
  // DXGI_FORMAT_UNKNOWN takes the texture's own format, before the checks below.
  if (d.Format == DXGI_FORMAT_UNKNOWN) d.Format = t->format;
  FormatInfo info = LookupFormat(device->Vk(), d.Format);
  // The view format must be concrete and match the texture's block bytes, block size and aspect;
  // it must also be the texture's Vulkan format unless the texture is typeless, so only a typeless
  // texture can be viewed as another format of the same layout.
  if (info.vk == VK_FORMAT_UNDEFINED || info.typeless || info.blockBytes != t->info.blockBytes ||
      info.blockSize != t->info.blockSize || info.aspect != t->info.aspect ||
      (info.vk != t->info.vk && !t->info.typeless))
    return E_INVALIDARG;
  // With no out pointer the description has been validated and nothing is created, and the answer
  // is S_FALSE, as for Direct3D's view creation.
  if (!out) return S_FALSE;

  VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vci.image = t->image;
  vci.viewType = type;
  vci.format = info.vk;
  // Attachments take the texel as it is; only sampling applies the format's swizzle.
  if constexpr (std::is_same_v<Desc, D3D11_SHADER_RESOURCE_VIEW_DESC>) vci.components = info.swizzle;
  vci.subresourceRange = range;
  if constexpr (std::is_same_v<Desc, D3D11_SHADER_RESOURCE_VIEW_DESC>) {
    // A sampled view may name only one aspect, so a combined depth-stencil format is read as depth
    // here.
    if (info.aspect & VK_IMAGE_ASPECT_DEPTH_BIT) vci.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
  }
  VkImageView imageView = VK_NULL_HANDLE;
  if (VkResult r = vkCreateImageView(device->Vk().device, &vci, nullptr, &imageView); r != VK_SUCCESS)
    return ResultOf(r);
  View* v = new View(device);
  v->texture = t;
  v->imageView = imageView;
  v->range = range;
  v->vkFormat = info.vk;
  v->integerFormat = info.integer;
  v->desc_ = d;
  v->resource_ = resource;
  // The view keeps a private reference to its resource so the texture and image outlive it; the
  // destructor drops it.
  AsTracked(resource)->AddRefPrivate();
  *out = v;
  return S_OK;
}

template <typename Iface, typename Desc>
View<Iface, Desc>::~View() {
  // The image view is handed to DestroyLater before the resource's private reference is dropped.
  this->OwnerDevice()->Vk().DestroyLater(VK_OBJECT_TYPE_IMAGE_VIEW, imageView);
  AsTracked(resource_)->ReleasePrivate();
}

template <>
const char* ShaderResourceView::TypeName() const {
  return "ID3D11ShaderResourceView";
}
template <>
const char* RenderTargetView::TypeName() const {
  return "ID3D11RenderTargetView";
}
template <>
const char* DepthStencilView::TypeName() const {
  return "ID3D11DepthStencilView";
}
// Explicit instantiations for the three view kinds, since the template's member definitions live
// only in this file.
template class View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
template class View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
template class View<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

}  // namespace zr::d3d11
