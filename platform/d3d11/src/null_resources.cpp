#include "null_resources.h"

#include "state.h"
#include "vk_toolkit.h"

namespace zr::d3d11 {
namespace {

// The images behind the null views, by the view dimensions they serve.
struct NullImage {
  VkImageType type;
  uint32_t layers;
  VkImageCreateFlags flags;
  bool multisampled;
};
constexpr NullImage kImages[NullResources::kImageCount] = {
    {VK_IMAGE_TYPE_1D, 1, 0, false},
    {VK_IMAGE_TYPE_2D, 6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, false},
    {VK_IMAGE_TYPE_3D, 1, 0, false},
    {VK_IMAGE_TYPE_2D, 1, 0, true}};

}  // namespace

NullResources::~NullResources() {
  VkDevice d = vk_.device;
  for (VkImageView v : views_)
    if (v && v != views_[D3D_SRV_DIMENSION_UNKNOWN]) vkDestroyImageView(d, v, nullptr);
  if (views_[D3D_SRV_DIMENSION_UNKNOWN]) vkDestroyImageView(d, views_[D3D_SRV_DIMENSION_UNKNOWN], nullptr);
  for (uint32_t i = 0; i < kImageCount; ++i) {
    if (images_[i]) vkDestroyImage(d, images_[i], nullptr);
    if (imageMemory_[i].memory) vkFreeMemory(d, imageMemory_[i].memory, nullptr);
  }
  if (sampler_) vkDestroySampler(d, sampler_, nullptr);
  if (buffer_) vkDestroyBuffer(d, buffer_, nullptr);
  if (bufferMemory_.memory) vkFreeMemory(d, bufferMemory_.memory, nullptr);
}

VkResult NullResources::Init() {
  VkResult r = CreateBuffer(vk_, kBufferSize,
                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                            MemoryKind::DeviceLocal, &buffer_, &bufferMemory_);
  if (r == VK_SUCCESS) r = MakeImages();
  if (r == VK_SUCCESS) r = MakeViews();
  if (r != VK_SUCCESS) return r;
  D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                        D3D11_TEXTURE_ADDRESS_CLAMP,
                        D3D11_TEXTURE_ADDRESS_CLAMP,
                        D3D11_TEXTURE_ADDRESS_CLAMP,
                        0.0f,
                        1,
                        D3D11_COMPARISON_NEVER,
                        {1, 1, 1, 1},
                        -D3D11_FLOAT32_MAX,
                        D3D11_FLOAT32_MAX};
  if ((r = MakeSampler(vk_, sd, &sampler_)) != VK_SUCCESS) return r;
  return Clear();
}

VkResult NullResources::MakeImages() {
  for (uint32_t i = 0; i < kImageCount; ++i) {
    VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ici.flags = kImages[i].flags;
    ici.imageType = kImages[i].type;
    ici.format = VK_FORMAT_R8G8B8A8_UNORM;
    ici.extent = {1, 1, 1};
    ici.mipLevels = 1;
    ici.arrayLayers = kImages[i].layers;
    ici.samples = kImages[i].multisampled ? static_cast<VkSampleCountFlagBits>(vk_.SupportedSampleCount(4))
                                          : VK_SAMPLE_COUNT_1_BIT;
    ici.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                (kImages[i].multisampled ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : 0);
    if (VkResult r = CreateImage(vk_, ici, &images_[i], &imageMemory_[i]); r != VK_SUCCESS) return r;
  }
  return VK_SUCCESS;
}

VkResult NullResources::MakeViews() {
  struct NullView {
    D3D_SRV_DIMENSION dimension;
    int image;
    VkImageViewType type;
    uint32_t layers;
  } views[] = {{D3D_SRV_DIMENSION_TEXTURE1D, 0, VK_IMAGE_VIEW_TYPE_1D, 1},
               {D3D_SRV_DIMENSION_TEXTURE1DARRAY, 0, VK_IMAGE_VIEW_TYPE_1D_ARRAY, 1},
               {D3D_SRV_DIMENSION_TEXTURE2D, 1, VK_IMAGE_VIEW_TYPE_2D, 1},
               {D3D_SRV_DIMENSION_TEXTURE2DARRAY, 1, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1},
               {D3D_SRV_DIMENSION_TEXTURECUBE, 1, VK_IMAGE_VIEW_TYPE_CUBE, 6},
               {D3D_SRV_DIMENSION_TEXTURECUBEARRAY, 1, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 6},
               {D3D_SRV_DIMENSION_TEXTURE3D, 2, VK_IMAGE_VIEW_TYPE_3D, 1},
               {D3D_SRV_DIMENSION_TEXTURE2DMS, 3, VK_IMAGE_VIEW_TYPE_2D, 1},
               {D3D_SRV_DIMENSION_TEXTURE2DMSARRAY, 3, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1}};
  for (const NullView& v : views) {
    if (v.type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY && !vk_.enabledFeatures.imageCubeArray) continue;
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = images_[v.image];
    vci.viewType = v.type;
    vci.format = VK_FORMAT_R8G8B8A8_UNORM;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, v.layers};
    if (VkResult r = vkCreateImageView(vk_.device, &vci, nullptr, &views_[v.dimension]); r != VK_SUCCESS) {
      views_[v.dimension] = VK_NULL_HANDLE;
      return r;
    }
  }
  views_[D3D_SRV_DIMENSION_UNKNOWN] = views_[D3D_SRV_DIMENSION_TEXTURE2D];
  return VK_SUCCESS;
}

VkResult NullResources::Clear() {
  // Null bindings read zeros.
  return SubmitOnce(vk_, [&](VkCommandBuffer cb) {
    vkCmdFillBuffer(cb, buffer_, 0, VK_WHOLE_SIZE, 0);
    VkClearColorValue zero{};
    for (uint32_t i = 0; i < kImageCount; ++i) {
      const ImageTransition toGeneral{images_[i],
                                      VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_GENERAL,
                                      {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, kImages[i].layers}};
      Barrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
              &toGeneral);
      vkCmdClearColorImage(cb, images_[i], VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &toGeneral.range);
    }
  });
}

VkImageView NullResources::View(D3D_SRV_DIMENSION dimension) const {
  VkImageView view = views_[dimension <= D3D_SRV_DIMENSION_BUFFEREX ? dimension : 0];
  return view ? view : views_[D3D_SRV_DIMENSION_TEXTURE2D];
}

}  // namespace zr::d3d11
