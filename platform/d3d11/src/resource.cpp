/*
 * Validates D3D11 buffer and texture descriptions and backs them with Vulkan buffers, images and
 * host-visible memory. Buffer::Create checks the flags, picks a Vulkan usage and memory kind, and
 * uploads any initial data. Texture::Create fills a TextureData from the per-dimension
 * description, and Init then validates it, resolving a zero mip count along the way. Init lays out
 * a tightly packed host-buffer layout, creates that buffer for staging and dynamic textures, and
 * for all but staging creates an image moved into the general layout with the initial data copied
 * in. On release, Vulkan handles are passed to the device's DestroyLater.
 */
#include "resource.h"

#include <algorithm>
#include <cstring>

#include "device.h"
#include "vk_toolkit.h"

namespace zr::d3d11 {
namespace {

// These are the bind flags each resource kind may carry. A bit outside its mask makes Create
// return E_INVALIDARG.
constexpr UINT kBufferBindFlags = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kTextureBindFlags =
    D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kCpuFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
// The bindings through which the GPU writes a resource.
constexpr UINT kOutputBindFlags =
    D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT;
// These misc flags are valid only for buffers, and the next ones only for textures. Each Create
// rejects the other kind's set.
constexpr UINT kBufferOnlyMiscFlags = D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS |
                                      D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
constexpr UINT kTextureOnlyMiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_TEXTURECUBE;
// This is every misc flag accepted at all; CheckUsage rejects any other bit.
constexpr UINT kMiscFlags = kBufferOnlyMiscFlags | kTextureOnlyMiscFlags | D3D11_RESOURCE_MISC_SHARED |
                            D3D11_RESOURCE_MISC_RESOURCE_CLAMP | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX |
                            D3D11_RESOURCE_MISC_GDI_COMPATIBLE;

// The usage, bind, CPU-access and miscellaneous flag combinations D3D11 allows for
// every kind of resource.
HRESULT CheckUsage(uint32_t usage, UINT bind, UINT cpu, UINT misc, bool hasInitialData) {
  constexpr UINT kSharing = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
  // Unknown CPU or misc bits are rejected, and so is asking for SHARED and SHARED_KEYEDMUTEX
  // together.
  if ((cpu & ~kCpuFlags) || (misc & ~kMiscFlags) || (misc & kSharing) == kSharing) return E_INVALIDARG;
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      // DEFAULT allows no CPU access. IMMUTABLE needs initial data and allows no CPU access and no
      // GPU-written binding. DYNAMIC needs exactly CPU write, so READ|WRITE fails. STAGING allows
      // no binding and needs some CPU access.
      return cpu == 0 ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_IMMUTABLE:
      return cpu == 0 && hasInitialData && !(bind & kOutputBindFlags) ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_DYNAMIC:
      return cpu == D3D11_CPU_ACCESS_WRITE && !(bind & kOutputBindFlags) ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_STAGING:
      return bind == 0 && cpu != 0 ? S_OK : E_INVALIDARG;
    default:
      return E_INVALIDARG;
  }
}

uint32_t FullMipCount(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t m = 1;
  // Counts the halvings of the largest side down to 1, plus one: 256 gives 9 levels, and 5 gives 3
  // (5, 2, 1).
  for (uint32_t s = std::max({w, h, d}); s > 1; s >>= 1) ++m;
  return m;
}

// Rounds up to a multiple of a nonzero `a`: 20 with 16 gives 32, and 32 stays 32.
VkDeviceSize AlignUp(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }

}  // namespace

// dynamic_cast gives null when the resource is not of the asked kind.
TextureData* AsTexture(ID3D11Resource* resource) { return dynamic_cast<TextureData*>(resource); }
Buffer* AsBuffer(ID3D11Resource* resource) { return dynamic_cast<Buffer*>(resource); }
TrackedObject* AsTracked(ID3D11Resource* resource) { return dynamic_cast<TrackedObject*>(resource); }

// ---- Buffers ---------------------------------------------------------------------------------

HRESULT Buffer::Create(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                       Buffer** out) {
  // A zero size, a non-buffer binding or a texture-only misc flag fails before any other check.
  if (desc.ByteWidth == 0 || (desc.BindFlags & ~kBufferBindFlags) || (desc.MiscFlags & kTextureOnlyMiscFlags))
    return E_INVALIDARG;
  if (initial && !initial->pSysMem) return E_INVALIDARG;
  // A constant buffer allows no other binding. Its size must be a multiple of 16 bytes, at most
  // the element-count limit times 16.
  if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    if (desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER || desc.ByteWidth % 16 != 0 ||
        desc.ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16)
      return E_INVALIDARG;
  }
  // A structured buffer holds whole elements, each a multiple of 4 bytes, and is read
  // through views only.
  if (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) {
    const UINT stride = desc.StructureByteStride;
    // The stride must be a multiple of 4 up to 2048 and must divide the size, so a 100-byte buffer
    // accepts a stride of 20 but not 24.
    if (stride == 0 || stride % 4 != 0 || stride > 2048 || desc.ByteWidth % stride != 0 ||
        (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) ||
        (desc.BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER)))
      return E_INVALIDARG;
  }
  HRESULT hr =
      CheckUsage(EnumBits(desc.Usage), desc.BindFlags, desc.CPUAccessFlags, desc.MiscFlags, initial != nullptr);
  if (FAILED(hr)) return hr;
  // A null `out` asks only for validation: S_FALSE is returned and nothing is created.
  if (!out) return S_FALSE;

  // Transfer source and destination are always set, so the buffer can be copied to and from,
  // including by the initial upload below.
  VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (desc.BindFlags & D3D11_BIND_VERTEX_BUFFER) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (desc.BindFlags & D3D11_BIND_INDEX_BUFFER) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  // A shader-resource buffer may be read as a storage buffer or as a typed texel buffer, so both
  // usages are set.
  if (desc.BindFlags & D3D11_BIND_SHADER_RESOURCE)
    usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
  // DYNAMIC uses upload memory. STAGING uses readback memory when the CPU reads it and upload
  // memory otherwise. DEFAULT and IMMUTABLE use device-local memory.
  MemoryKind kind = desc.Usage == D3D11_USAGE_DYNAMIC ? MemoryKind::Upload
                    : desc.Usage == D3D11_USAGE_STAGING
                        ? ((desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) ? MemoryKind::Readback : MemoryKind::Upload)
                        : MemoryKind::DeviceLocal;

  Buffer* b = new Buffer(device);
  b->desc_ = desc;
  VulkanDevice& vk = device->Vk();
  hr = ResultOf(CreateBuffer(vk, desc.ByteWidth, usage, kind, &b->buffer_, &b->memory_));
  if (SUCCEEDED(hr) && initial) {
    // Mapped memory takes the data directly. Otherwise the data goes through a one-time staging
    // buffer and a recorded copy.
    if (b->memory_.mapped) {
      std::memcpy(b->memory_.mapped, initial->pSysMem, desc.ByteWidth);
    } else {
      hr = ResultOf(UploadOnce(
          vk, desc.ByteWidth, [&](uint8_t* to) { std::memcpy(to, initial->pSysMem, desc.ByteWidth); },
          [&](VkCommandBuffer cb, VkBuffer staging) {
            const VkBufferCopy region{0, 0, desc.ByteWidth};
            vkCmdCopyBuffer(cb, staging, b->buffer_, 1, &region);
          }));
    }
  }
  // Release frees the half-made buffer, and its destructor hands whatever handles exist to
  // DestroyLater.
  if (FAILED(hr)) {
    b->Release();
    return hr;
  }
  // The immediate context starts out reading the buffer's own memory at offset 0.
  b->currentBuffer = b->buffer_;
  *out = b;
  return S_OK;
}

// The buffer and its memory are handed to the device's DestroyLater rather than destroyed here.
Buffer::~Buffer() { OwnerDevice()->Vk().DestroyLater(VK_OBJECT_TYPE_BUFFER, buffer_, memory_.memory); }

// ---- Textures --------------------------------------------------------------------------------

VkExtent3D TextureData::MipExtent(uint32_t mip) const {
  // Each side halves per level but never drops below 1: a width of 100 at mip 3 gives 12, and a
  // height of 1 stays 1.
  return {std::max(1u, width >> mip), std::max(1u, height >> mip), std::max(1u, depth >> mip)};
}

VkImageSubresourceRange TextureData::FullRange() const { return {info.aspect, 0, mipLevels, 0, arraySize}; }

VkBufferImageCopy TextureData::HostCopy(uint32_t sub) const {
  // Subresources are numbered mip-first within each array slice, so with 3 mips, sub 7 is mip 1 of
  // slice 2.
  uint32_t mip = sub % mipLevels, slice = sub / mipLevels;
  VkBufferImageCopy c{};
  c.bufferOffset = layout[sub].offset;
  // Buffer row length and image height stay 0, so rows are taken as tightly packed at the mip's
  // extent, as LayOutHostBuffer lays them out.
  c.imageSubresource = {CopyAspect(info), mip, slice, 1};
  c.imageExtent = MipExtent(mip);
  return c;
}

HRESULT TextureData::Init(Device* device, const D3D11_SUBRESOURCE_DATA* initial) {
  VulkanDevice& vk = device->Vk();
  // The format information is looked up first because Validate checks against it.
  info = LookupFormat(vk, format);
  HRESULT hr = Validate(initial);
  if (FAILED(hr)) return hr;
  // The count is lowered after validation, so Validate sees the requested count and the image gets
  // what the device supports.
  sampleCount = device->LowerSampleCount(sampleCount);
  // The layout is computed for every texture. It sizes the host buffer of staging and dynamic
  // textures and also the initial-data upload.
  const VkDeviceSize hostBytes = LayOutHostBuffer();
  if (usage == D3D11_USAGE_STAGING || usage == D3D11_USAGE_DYNAMIC) {
    // CPU-readable textures get readback memory and all others get upload memory.
    hr = ResultOf(CreateBuffer(vk, hostBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                               (cpuAccess & D3D11_CPU_ACCESS_READ) ? MemoryKind::Readback : MemoryKind::Upload,
                               &hostBuffer, &hostMemory));
    if (FAILED(hr)) return hr;
    // Staging textures stop here without an image; their initial data is converted straight into
    // the mapped host buffer.
    if (usage == D3D11_USAGE_STAGING) {
      if (initial) WriteInitialData(initial, static_cast<uint8_t*>(hostMemory.mapped));
      return S_OK;
    }
  }
  const VkImageCreateInfo ici = ImageInfo();
  VkImageFormatProperties props;
  const VkResult supported = vkGetPhysicalDeviceImageFormatProperties(vk.physical, ici.format, ici.imageType,
                                                                      ici.tiling, ici.usage, ici.flags, &props);
  // Errors other than an unsupported format are returned as they are. An unsupported format,
  // sample count, layer count or mip count becomes E_INVALIDARG.
  if (supported != VK_SUCCESS && supported != VK_ERROR_FORMAT_NOT_SUPPORTED) return ResultOf(supported);
  if (supported != VK_SUCCESS || !(props.sampleCounts & ici.samples) || props.maxArrayLayers < arraySize ||
      props.maxMipLevels < mipLevels)
    return E_INVALIDARG;
  if (FAILED(hr = ResultOf(CreateImage(vk, ici, &image, &imageMemory)))) return hr;
  // Dynamic textures also reach this point and end up with both an image and a host buffer.
  return ResultOf(UploadImage(vk, initial, hostBytes));
}

HRESULT TextureData::Validate(const D3D11_SUBRESOURCE_DATA* initial) {
  if (info.vk == VK_FORMAT_UNDEFINED || width == 0 || height == 0 || depth == 0 || arraySize == 0) return E_INVALIDARG;
  const bool is3D = dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  const uint32_t maxSize = is3D ? D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION : D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  if (width > maxSize || height > maxSize || depth > maxSize || arraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
    return E_INVALIDARG;
  // A zero mip count means the full chain. It is resolved here, before the checks that depend on
  // it and before the initial-data count.
  if (mipLevels == 0) mipLevels = FullMipCount(width, height, depth);
  if (mipLevels > FullMipCount(width, height, depth)) return E_INVALIDARG;
  if (bindFlags & ~kTextureBindFlags) return E_INVALIDARG;
  // Unordered access passes the bind mask, but textures still reject it.
  if (bindFlags & D3D11_BIND_UNORDERED_ACCESS) return E_INVALIDARG;
  const bool isDepth = (info.aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
  // A depth-stencil binding needs a depth format and a non-3D texture. A render target needs a
  // single-texel color format with no conversion.
  if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) && (!isDepth || is3D)) return E_INVALIDARG;
  if ((bindFlags & D3D11_BIND_RENDER_TARGET) &&
      (isDepth || info.blockSize != 1 || info.conversion != FormatConversion::None))
    return E_INVALIDARG;
  if (isDepth && (bindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
  // Whole blocks: 4x4 texels for the block-compressed formats, pairs for the 4:2:2 ones.
  if (info.blockSize == 4 && (width % 4 != 0 || height % 4 != 0)) return E_INVALIDARG;
  if (info.conversion != FormatConversion::None && width % 2 != 0) return E_INVALIDARG;
  // One quality level is offered for every sample count; multisampled contents cannot be given.
  if (sampleCount == 0 || sampleCount > D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT || sampleQuality != 0) return E_INVALIDARG;
  // A multisampled texture must have one mip, default usage, an uncompressed format and no initial
  // data.
  if (sampleCount > 1 && (mipLevels != 1 || usage != D3D11_USAGE_DEFAULT || info.blockSize != 1 || initial))
    return E_INVALIDARG;
  // Generated mips are drawn into the levels and sampled from them.
  constexpr UINT kMipsBind = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  if ((miscFlags & kBufferOnlyMiscFlags) ||
      ((miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) && (bindFlags & kMipsBind) != kMipsBind))
    return E_INVALIDARG;
  // A cube needs a square 2D texture with whole sets of six faces; an array size of 12 gives two
  // cubes.
  if (miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
    if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || arraySize % 6 != 0 || width != height) return E_INVALIDARG;
  }
  // A dynamic texture holds exactly one subresource.
  if (usage == D3D11_USAGE_DYNAMIC && (mipLevels != 1 || arraySize != 1)) return E_INVALIDARG;
  if (initial) {
    // The initial array must have an entry with data for every subresource, counted with the
    // resolved mip count.
    for (uint32_t i = 0; i < mipLevels * arraySize; ++i)
      if (!initial[i].pSysMem) return E_INVALIDARG;
  }
  return CheckUsage(usage, bindFlags, cpuAccess, miscFlags, initial != nullptr);
}

VkDeviceSize TextureData::LayOutHostBuffer() {
  // Subresources one after the other, rows tightly packed.
  VkDeviceSize total = 0;
  layout.resize(SubresourceCount());
  for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
    VkExtent3D e = MipExtent(sub % mipLevels);
    // Each subresource starts on a multiple of 16 blocks' worth of bytes. With 8-byte blocks, a
    // first subresource ending at 200 bytes puts the next one at 256.
    total = AlignUp(total, 16 * info.blockBytes);
    layout[sub] = {total, StoredRowBytes(info, e.width), StoredRowBytes(info, e.width) * BlockRows(info, e.height)};
    // depthPitch is widened before it is multiplied by the depth, so large 3D levels are summed in
    // 64 bits.
    total += static_cast<VkDeviceSize>(layout[sub].depthPitch) * e.depth;
  }
  return total;
}

void TextureData::WriteInitialData(const D3D11_SUBRESOURCE_DATA* initial, uint8_t* to) const {
  // Converts each subresource from the application's pitches to the layout's, taking `initial` in
  // subresource order.
  for (uint32_t sub = 0; sub < SubresourceCount(); ++sub)
    ConvertLevel(info, MipExtent(sub % mipLevels), initial[sub].pSysMem, initial[sub].SysMemPitch,
                 initial[sub].SysMemSlicePitch, to + layout[sub].offset, layout[sub].rowPitch, layout[sub].depthPitch);
}

VkImageCreateInfo TextureData::ImageInfo() const {
  const bool isDepth = (info.aspect & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.imageType = dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D   ? VK_IMAGE_TYPE_1D
                  : dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? VK_IMAGE_TYPE_3D
                                                                    : VK_IMAGE_TYPE_2D;
  ici.format = info.vk;
  ici.extent = {width, height, depth};
  ici.mipLevels = mipLevels;
  ici.arrayLayers = arraySize;
  // Each VkSampleCountFlagBits value equals its count, so a count of 4 becomes
  // VK_SAMPLE_COUNT_4_BIT.
  ici.samples = static_cast<VkSampleCountFlagBits>(sampleCount);
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer usages are always set, for uploads and for copies to and from the host buffer.
  ici.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (bindFlags & D3D11_BIND_SHADER_RESOURCE) ici.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (bindFlags & D3D11_BIND_RENDER_TARGET) ici.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (bindFlags & D3D11_BIND_DEPTH_STENCIL) ici.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  if (miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) ici.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  // Typeless color formats get a mutable format so that views can use another format on the same
  // image.
  if (info.typeless && !isDepth) ici.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  return ici;
}

VkResult TextureData::UploadImage(VulkanDevice& vk, const D3D11_SUBRESOURCE_DATA* initial, VkDeviceSize hostBytes) {
  // Into the general layout, with the initial data (staged in the host-buffer layout) copied in.
  auto record = [&](VkCommandBuffer cb, VkBuffer staging) {
    // The whole image moves to GENERAL once, and later work in any stage waits for that
    // transition.
    const ImageTransition toGeneral{image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, FullRange()};
    Barrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
            VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, &toGeneral);
    // Without initial data there is no staging buffer, and only the transition is recorded.
    if (!staging) return;
    std::vector<VkBufferImageCopy> regions;
    for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) regions.push_back(HostCopy(sub));
    vkCmdCopyBufferToImage(cb, staging, image, VK_IMAGE_LAYOUT_GENERAL, static_cast<uint32_t>(regions.size()),
                           regions.data());
  };
  // Without initial data a single submission carries only the transition. Otherwise a staging
  // buffer of hostBytes is filled through WriteInitialData and copied in.
  if (!initial) return SubmitOnce(vk, [&](VkCommandBuffer cb) { record(cb, VK_NULL_HANDLE); });
  return UploadOnce(
      vk, hostBytes, [&](uint8_t* to) { WriteInitialData(initial, to); }, record);
}

void TextureData::ReleaseVulkan(Device* device) {
  VulkanDevice& vk = device->Vk();
  // Both handles go to DestroyLater, whichever of them this texture actually has.
  vk.DestroyLater(VK_OBJECT_TYPE_IMAGE, image, imageMemory.memory);
  vk.DestroyLater(VK_OBJECT_TYPE_BUFFER, hostBuffer, hostMemory.memory);
}

namespace {

// Copies a 1D description; height and depth keep their default of 1.
void Fill(TextureData& t, const D3D11_TEXTURE1D_DESC& d) {
  t.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
  t.width = d.Width;
  t.mipLevels = d.MipLevels;
  t.arraySize = d.ArraySize;
  t.format = d.Format;
  t.usage = d.Usage;
  t.bindFlags = d.BindFlags;
  t.cpuAccess = d.CPUAccessFlags;
  t.miscFlags = d.MiscFlags;
}
void Fill(TextureData& t, const D3D11_TEXTURE2D_DESC& d) {
  t.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  t.width = d.Width;
  t.height = d.Height;
  t.mipLevels = d.MipLevels;
  t.arraySize = d.ArraySize;
  t.sampleCount = d.SampleDesc.Count;
  t.sampleQuality = d.SampleDesc.Quality;
  t.format = d.Format;
  t.usage = d.Usage;
  t.bindFlags = d.BindFlags;
  t.cpuAccess = d.CPUAccessFlags;
  t.miscFlags = d.MiscFlags;
}
// 3D descriptions have no array size or sample description, so those keep their default of 1.
void Fill(TextureData& t, const D3D11_TEXTURE3D_DESC& d) {
  t.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  t.width = d.Width;
  t.height = d.Height;
  t.depth = d.Depth;
  t.mipLevels = d.MipLevels;
  t.format = d.Format;
  t.usage = d.Usage;
  t.bindFlags = d.BindFlags;
  t.cpuAccess = d.CPUAccessFlags;
  t.miscFlags = d.MiscFlags;
}
// The description GetDesc gives back: the mip count resolved.
void Resolve(D3D11_TEXTURE1D_DESC& d, const TextureData& t) { d.MipLevels = t.mipLevels; }
void Resolve(D3D11_TEXTURE2D_DESC& d, const TextureData& t) { d.MipLevels = t.mipLevels; }
void Resolve(D3D11_TEXTURE3D_DESC& d, const TextureData& t) { d.MipLevels = t.mipLevels; }

}  // namespace

template <typename Iface, typename Desc>
HRESULT Texture<Iface, Desc>::Create(Device* device, const Desc& desc, const D3D11_SUBRESOURCE_DATA* initial,
                                     Texture** out) {
  // Usage values above STAGING are rejected before anything is allocated.
  if (EnumBits(desc.Usage) > D3D11_USAGE_STAGING) return E_INVALIDARG;
  Texture* t = new Texture(device);
  t->desc_ = desc;
  Fill(*t, desc);
  HRESULT hr = t->Init(device, initial);
  // On failure, or after a full creation with a null `out`, the texture is released and its
  // destructor calls ReleaseVulkan. A null `out` returns S_FALSE.
  if (FAILED(hr) || !out) {
    t->Release();
    return FAILED(hr) ? hr : S_FALSE;
  }
  // GetDesc then reports the resolved mip count rather than 0.
  Resolve(t->desc_, *t);
  *out = t;
  return S_OK;
}

template <>
const char* Texture1D::TypeName() const {
  return "ID3D11Texture1D";
}
template <>
const char* Texture2D::TypeName() const {
  return "ID3D11Texture2D";
}
template <>
const char* Texture3D::TypeName() const {
  return "ID3D11Texture3D";
}
// The explicit instantiations emit Create and the other members defined here for all three texture
// kinds.
template class Texture<ID3D11Texture1D, D3D11_TEXTURE1D_DESC>;
template class Texture<ID3D11Texture2D, D3D11_TEXTURE2D_DESC>;
template class Texture<ID3D11Texture3D, D3D11_TEXTURE3D_DESC>;

}  // namespace zr::d3d11
