#include "bench/floor/floor.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "scene/ddstextureloader.h"
#include "shader_container.h"

namespace {

using zr::d3d11::BindingFor;
using zr::d3d11::RegisterClass;
using zr::d3d11::ShaderStage;

void Check(VkResult result, const char* call) {
  if (result != VK_SUCCESS) throw std::runtime_error(std::string(call) + " failed: VkResult " + std::to_string(result));
}

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  ++*static_cast<uint64_t*>(user);
  std::fprintf(stderr, "floor: Vulkan validation: %s\n", data && data->pMessage ? data->pMessage : "(no message)");
  return VK_FALSE;
}

bool ValidationWanted() {
  const char* v = std::getenv("ZR_VULKAN_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// The descriptor bindings the four shaders use, by the compiler's binding scheme.
const uint32_t kVertexConstants = BindingFor(ShaderStage::Vertex, RegisterClass::ConstantBuffer, 0);
const uint32_t kPixelConstants = BindingFor(ShaderStage::Pixel, RegisterClass::ConstantBuffer, 0);
const uint32_t kPixelLights = BindingFor(ShaderStage::Pixel, RegisterClass::ConstantBuffer, 1);
const uint32_t kPixelSampler = BindingFor(ShaderStage::Pixel, RegisterClass::Sampler, 0);
const uint32_t kPixelTexture = BindingFor(ShaderStage::Pixel, RegisterClass::ShaderResource, 0);

constexpr VkDeviceSize kLineBufferBytes = 1024 * sizeof(Vertex);  // a debug renderer's buffer
constexpr VkDeviceSize kCopySizes[4] = {sizeof(ConstantVertex), sizeof(ConstantLights), kLineBufferBytes,
                                        kLineBufferBytes};

VkDeviceSize AlignUp(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }

struct ImageBarrierSpec {
  VkImage image;
  VkImageAspectFlags aspect;
  VkImageLayout from, to;
  VkPipelineStageFlags2 srcStage;
  VkAccessFlags2 srcAccess;
  VkPipelineStageFlags2 dstStage;
  VkAccessFlags2 dstAccess;
};

void Barriers(VkCommandBuffer cb, std::initializer_list<ImageBarrierSpec> specs) {
  VkImageMemoryBarrier2 barriers[4];
  uint32_t n = 0;
  for (const ImageBarrierSpec& s : specs) {
    VkImageMemoryBarrier2& b = barriers[n++];
    b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = s.srcStage;
    b.srcAccessMask = s.srcAccess;
    b.dstStageMask = s.dstStage;
    b.dstAccessMask = s.dstAccess;
    b.oldLayout = s.from;
    b.newLayout = s.to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s.image;
    b.subresourceRange = {s.aspect, 0, 1, 0, 1};
  }
  VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  di.imageMemoryBarrierCount = n;
  di.pImageMemoryBarriers = barriers;
  vkCmdPipelineBarrier2(cb, &di);
}

// What the stand-in puts after each operation outside a pass.
void FullBarrier(VkCommandBuffer cb) {
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                       nullptr, 0, nullptr);
}

constexpr VkPipelineStageFlags2 kDepthStages =
    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
constexpr VkAccessFlags2 kDepthAccess =
    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags2 kColorAccess = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
constexpr VkPipelineStageFlags2 kColorStage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;

}  // namespace

Floor::Floor(const FloorScene& scene, SDL_Window* window, uint32_t behaviours)
    : scene_(scene), behaviours_(behaviours) {
  CreateDevice(window);
  if (window) CreateSwapchain();
  CreateTargets();
  CreateBuffers();
  LoadSkyTexture();
  CreatePipelines();
}

Floor::~Floor() {
  if (device_) {
    vkDeviceWaitIdle(device_);
    for (Frame& f : frames_) {
      ReleasePerFrameBuffers(f);
      vkDestroyFence(device_, f.done, nullptr);
      vkDestroySemaphore(device_, f.acquired, nullptr);
      vkDestroySemaphore(device_, f.rendered, nullptr);
    }
    for (VkPipeline p : {skyPipeline_, cubePipeline_, linePipeline_}) vkDestroyPipeline(device_, p, nullptr);
    vkDestroyDescriptorPool(device_, descriptorPool_, nullptr);
    vkDestroyPipelineLayout(device_, layout_, nullptr);
    vkDestroyDescriptorSetLayout(device_, setLayout_, nullptr);
    vkDestroySampler(device_, sampler_, nullptr);
    for (int i = 0; i < 4; ++i) {
      vkDestroyBuffer(device_, copyTargets_[i], nullptr);
      vkFreeMemory(device_, copyTargetMemory_[i], nullptr);
    }
    vkDestroyBuffer(device_, ring_, nullptr);
    vkFreeMemory(device_, ringMemory_, nullptr);
    vkDestroyBuffer(device_, geometry_, nullptr);
    vkFreeMemory(device_, geometryMemory_, nullptr);
    for (Image* i : {&color_, &depth_, &picture_, &sky_}) DestroyImage(*i);
    for (VkImageView v : swapchainViews_) vkDestroyImageView(device_, v, nullptr);
    for (VkSemaphore s : presentReady_) vkDestroySemaphore(device_, s, nullptr);
    if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_) {
    if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (messenger_) {
      auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy) destroy(instance_, messenger_, nullptr);
    }
    vkDestroyInstance(instance_, nullptr);
  }
}

// ---- Set-up ----------------------------------------------------------------------------------

void Floor::CreateDevice(SDL_Window* window) {
  std::vector<const char*> layers, extensions;
  const bool validation = ValidationWanted();
  if (validation) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  if (window) {
    unsigned count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) throw std::runtime_error(SDL_GetError());
    std::vector<const char*> names(count);
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, names.data())) throw std::runtime_error(SDL_GetError());
    extensions.insert(extensions.end(), names.begin(), names.begin() + count);
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "zerrick-floor";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  ici.enabledLayerCount = static_cast<uint32_t>(layers.size());
  ici.ppEnabledLayerNames = layers.data();
  ici.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  ici.ppEnabledExtensionNames = extensions.data();
  Check(vkCreateInstance(&ici, nullptr, &instance_), "vkCreateInstance");
  if (validation) {
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mi.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    mi.pfnUserCallback = OnMessage;
    mi.pUserData = &validationMessages_;
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    if (!create) throw std::runtime_error("vkCreateDebugUtilsMessengerEXT is missing");
    Check(create(instance_, &mi, nullptr, &messenger_), "vkCreateDebugUtilsMessengerEXT");
  }
  if (window && !SDL_Vulkan_CreateSurface(window, instance_, &surface_)) throw std::runtime_error(SDL_GetError());

  uint32_t count = 0;
  Check(vkEnumeratePhysicalDevices(instance_, &count, nullptr), "vkEnumeratePhysicalDevices");
  std::vector<VkPhysicalDevice> devices(count);
  Check(vkEnumeratePhysicalDevices(instance_, &count, devices.data()), "vkEnumeratePhysicalDevices");
  if (devices.empty()) throw std::runtime_error("no Vulkan device");
  // The stand-in's choice on this machine: the one device there is (lavapipe).
  physical_ = devices[0];
  vkGetPhysicalDeviceProperties(physical_, &properties_);
  vkGetPhysicalDeviceMemoryProperties(physical_, &memoryProperties_);
  uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
  std::vector<VkQueueFamilyProperties> family(families);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, family.data());
  while (queueFamily_ < families && !(family[queueFamily_].queueFlags & VK_QUEUE_GRAPHICS_BIT)) ++queueFamily_;
  if (queueFamily_ == families) throw std::runtime_error("no graphics queue");

  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  f13.dynamicRendering = VK_TRUE;
  f13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &f13;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = queueFamily_;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  // The compiler's SPIR-V carries HLSL semantics.
  std::vector<const char*> deviceExtensions = {VK_GOOGLE_HLSL_FUNCTIONALITY_1_EXTENSION_NAME,
                                               VK_GOOGLE_DECORATE_STRING_EXTENSION_NAME};
  if (window) deviceExtensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.pNext = &features;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
  dci.ppEnabledExtensionNames = deviceExtensions.data();
  Check(vkCreateDevice(physical_, &dci, nullptr, &device_), "vkCreateDevice");
  vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = queueFamily_;
  Check(vkCreateCommandPool(device_, &pci, nullptr, &pool_), "vkCreateCommandPool");
  for (Frame& f : frames_) {
    VkCommandBuffer cbs[2];
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    Check(vkAllocateCommandBuffers(device_, &ai, cbs), "vkAllocateCommandBuffers");
    f.cb = cbs[0];
    f.presentCb = cbs[1];
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    Check(vkCreateFence(device_, &fci, nullptr, &f.done), "vkCreateFence");
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    Check(vkCreateSemaphore(device_, &sci, nullptr, &f.acquired), "vkCreateSemaphore");
    Check(vkCreateSemaphore(device_, &sci, nullptr, &f.rendered), "vkCreateSemaphore");
  }
}

void Floor::CreateSwapchain() {
  VkSurfaceCapabilitiesKHR caps;
  Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps),
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  uint32_t n = 0;
  Check(vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, nullptr), "vkGetPhysicalDeviceSurfaceFormatsKHR");
  std::vector<VkSurfaceFormatKHR> formats(n);
  Check(vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, formats.data()),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
  std::vector<VkPresentModeKHR> modes;
  Check(vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &n, nullptr),
        "vkGetPhysicalDeviceSurfacePresentModesKHR");
  modes.resize(n);
  Check(vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &n, modes.data()),
        "vkGetPhysicalDeviceSurfacePresentModesKHR");
  // The stand-in's choices: an 8-bit UNORM format, no vertical sync (mailbox, else
  // immediate, else FIFO), one image more than the minimum.
  VkSurfaceFormatKHR format = formats.at(0);
  for (const VkSurfaceFormatKHR& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) format = f;
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
    if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) mode = wanted;
  // The multisampled target has the presented format, so that it resolves into the
  // swapchain image itself.
  colorFormat_ = format.format;

  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = surface_;
  ci.minImageCount = caps.minImageCount + 1;
  if (caps.maxImageCount != 0) ci.minImageCount = std::min(ci.minImageCount, caps.maxImageCount);
  ci.imageFormat = format.format;
  ci.imageColorSpace = format.colorSpace;
  ci.imageExtent = {scene_.width, scene_.height};
  if (caps.currentExtent.width != UINT32_MAX) ci.imageExtent = caps.currentExtent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  ci.presentMode = mode;
  ci.clipped = VK_TRUE;
  Check(vkCreateSwapchainKHR(device_, &ci, nullptr, &swapchain_), "vkCreateSwapchainKHR");
  if (ci.imageExtent.width != scene_.width || ci.imageExtent.height != scene_.height)
    throw std::runtime_error("the window's size is not the frame's");
  Check(vkGetSwapchainImagesKHR(device_, swapchain_, &n, nullptr), "vkGetSwapchainImagesKHR");
  swapchainImages_.resize(n);
  Check(vkGetSwapchainImagesKHR(device_, swapchain_, &n, swapchainImages_.data()), "vkGetSwapchainImagesKHR");
  for (VkImage image : swapchainImages_) {
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = colorFormat_;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    Check(vkCreateImageView(device_, &vci, nullptr, &swapchainViews_.emplace_back()), "vkCreateImageView");
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    Check(vkCreateSemaphore(device_, &sci, nullptr, &presentReady_.emplace_back()), "vkCreateSemaphore");
  }
}

VkDeviceMemory Floor::Allocate(const VkMemoryRequirements& req) {
  // Every allocation is host-visible and mapped where it is written (lavapipe has one
  // memory type, device-local and host-visible alike).
  constexpr VkMemoryPropertyFlags kWanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  uint32_t type = 0;
  while (type < memoryProperties_.memoryTypeCount &&
         (!(req.memoryTypeBits & (1u << type)) ||
          (memoryProperties_.memoryTypes[type].propertyFlags & kWanted) != kWanted))
    ++type;
  if (type == memoryProperties_.memoryTypeCount) throw std::runtime_error("no host-visible memory");
  VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  Check(vkAllocateMemory(device_, &mai, nullptr, &memory), "vkAllocateMemory");
  return memory;
}

Floor::Image Floor::MakeImage(VkExtent2D extent, VkFormat format, VkSampleCountFlagBits samples,
                              VkImageUsageFlags usage, VkImageAspectFlags aspect, uint32_t mips, uint32_t layers,
                              VkImageCreateFlags flags) {
  Image out;
  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.flags = flags;
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = format;
  ici.extent = {extent.width, extent.height, 1};
  ici.mipLevels = mips;
  ici.arrayLayers = layers;
  ici.samples = samples;
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  ici.usage = usage;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  Check(vkCreateImage(device_, &ici, nullptr, &out.image), "vkCreateImage");
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device_, out.image, &req);
  out.memory = Allocate(req);
  Check(vkBindImageMemory(device_, out.image, out.memory, 0), "vkBindImageMemory");
  VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vci.image = out.image;
  vci.viewType = (flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
  vci.format = format;
  vci.subresourceRange = {aspect, 0, mips, 0, layers};
  Check(vkCreateImageView(device_, &vci, nullptr, &out.view), "vkCreateImageView");
  return out;
}

void Floor::DestroyImage(Image& image) {
  vkDestroyImageView(device_, image.view, nullptr);
  vkDestroyImage(device_, image.image, nullptr);
  vkFreeMemory(device_, image.memory, nullptr);
  image = {};
}

VkBuffer Floor::MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkDeviceMemory* memory, void** mapped) {
  VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bci.size = size;
  bci.usage = usage;
  bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  Check(vkCreateBuffer(device_, &bci, nullptr, &buffer), "vkCreateBuffer");
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, buffer, &req);
  *memory = Allocate(req);
  Check(vkBindBufferMemory(device_, buffer, *memory, 0), "vkBindBufferMemory");
  if (mapped) Check(vkMapMemory(device_, *memory, 0, VK_WHOLE_SIZE, 0, mapped), "vkMapMemory");
  return buffer;
}

void Floor::CreateTargets() {
  // The stand-in's depth format: D24S8 where it can be a depth target.
  VkFormatProperties p;
  vkGetPhysicalDeviceFormatProperties(physical_, VK_FORMAT_D24_UNORM_S8_UINT, &p);
  if (!(p.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
    depthFormat_ = VK_FORMAT_D32_SFLOAT_S8_UINT;
  // The stand-in's sample count: the largest at most the one asked for that colour and
  // depth targets offer.
  const VkSampleCountFlags offered =
      properties_.limits.framebufferColorSampleCounts & properties_.limits.framebufferDepthSampleCounts;
  uint32_t best = 1;
  for (uint32_t c = 1; c <= scene_.samples; c <<= 1)
    if (offered & c) best = c;
  scene_.samples = best;
  const auto samples = static_cast<VkSampleCountFlagBits>(scene_.samples);
  const VkExtent2D extent{scene_.width, scene_.height};
  color_ =
      MakeImage(extent, colorFormat_, samples,
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                VK_IMAGE_ASPECT_COLOR_BIT);
  depth_ = MakeImage(extent, depthFormat_, samples, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                     VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
  picture_ =
      MakeImage(extent, colorFormat_, VK_SAMPLE_COUNT_1_BIT,
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                VK_IMAGE_ASPECT_COLOR_BIT);
}

void Floor::CreateBuffers() {
  const VkDeviceSize vertexBytes = scene_.vertices.size() * sizeof(Vertex);
  const VkDeviceSize indexBytes = scene_.indices.size() * sizeof(uint32_t);
  indexOffset_ = AlignUp(vertexBytes, 16);
  void* mapped = nullptr;
  geometry_ =
      MakeBuffer(indexOffset_ + indexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                 &geometryMemory_, &mapped);
  std::memcpy(mapped, scene_.vertices.data(), vertexBytes);
  std::memcpy(static_cast<uint8_t*>(mapped) + indexOffset_, scene_.indices.data(), indexBytes);
  vkUnmapMemory(device_, geometryMemory_);

  // Per frame in flight: three constant blocks, the lights and the three line lists.
  const VkDeviceSize align = std::max<VkDeviceSize>(properties_.limits.minUniformBufferOffsetAlignment, 16);
  ringSlotSize_ = 3 * AlignUp(sizeof(ConstantVertex), align) + AlignUp(sizeof(ConstantLights), align);
  for (const std::vector<Vertex>& lines : scene_.lines) ringSlotSize_ += AlignUp(lines.size() * sizeof(Vertex), align);
  ringSlotSize_ = AlignUp(ringSlotSize_, align);
  ring_ = MakeBuffer(
      ringSlotSize_ * kFramesInFlight,
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
      &ringMemory_, reinterpret_cast<void**>(&ringData_));
  for (int i = 0; i < 4; ++i)
    copyTargets_[i] = MakeBuffer(kCopySizes[i], VK_BUFFER_USAGE_TRANSFER_DST_BIT, &copyTargetMemory_[i], nullptr);
}

void Floor::RunOnce(void (*record)(VkCommandBuffer, void*), void* context) {
  VkCommandBuffer cb = frames_[0].cb;
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  Check(vkWaitForFences(device_, 1, &frames_[0].done, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  Check(vkResetFences(device_, 1, &frames_[0].done), "vkResetFences");
  Check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer");
  record(cb, context);
  Check(vkEndCommandBuffer(cb), "vkEndCommandBuffer");
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  Check(vkQueueSubmit(queue_, 1, &si, frames_[0].done), "vkQueueSubmit");
  Check(vkWaitForFences(device_, 1, &frames_[0].done, VK_TRUE, UINT64_MAX), "vkWaitForFences");
}

void Floor::LoadSkyTexture() {
  // The file as the engine's loader reads it: a DDS cube map of R8G8B8A8 with its mips.
  std::ifstream in(scene_.skyTexture, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kHeaderBytes = 4 + sizeof(DDS_HEADER);
  if (file.size() < kHeaderBytes) throw std::runtime_error("cannot read " + scene_.skyTexture);
  uint32_t magic;
  DDS_HEADER header;
  std::memcpy(&magic, file.data(), 4);
  std::memcpy(&header, file.data() + 4, sizeof(header));
  constexpr uint32_t kCubeAllFaces = 0xFE00;
  if (magic != DDS_MAGIC || GetDXGIFormat(header.ddspf) != DXGI_FORMAT_R8G8B8A8_UNORM ||
      (header.caps2 & kCubeAllFaces) != kCubeAllFaces || header.width != header.height)
    throw std::runtime_error(scene_.skyTexture + " is not an R8G8B8A8 cube map");
  const size_t mips = std::max<uint32_t>(1, header.mipMapCount);
  std::vector<D3D11_SUBRESOURCE_DATA> subresources(6 * mips);
  size_t w, h, d, skip;
  if (FAILED(BuildSubresourceTable(header.width, header.height, 1, mips, 6, DXGI_FORMAT_R8G8B8A8_UNORM, 0,
                                   file.data() + kHeaderBytes, file.size() - kHeaderBytes, w, h, d, skip,
                                   subresources.data())))
    throw std::runtime_error(scene_.skyTexture + " is short");

  const auto levels = static_cast<uint32_t>(mips);
  sky_ = MakeImage({header.width, header.height}, VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT,
                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT, levels, 6,
                   VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);

  // Staged: every face's levels packed one after another.
  std::vector<VkBufferImageCopy> regions;
  VkDeviceSize bytes = 0;
  for (uint32_t face = 0; face < 6; ++face) {
    for (uint32_t mip = 0; mip < mips; ++mip) {
      const uint32_t size = std::max(1u, header.width >> mip);
      VkBufferImageCopy r{};
      r.bufferOffset = bytes;
      r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, face, 1};
      r.imageExtent = {size, size, 1};
      regions.push_back(r);
      bytes += VkDeviceSize{size} * size * 4;
    }
  }
  VkDeviceMemory stagingMemory;
  void* mapped = nullptr;
  VkBuffer staging = MakeBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &stagingMemory, &mapped);
  for (size_t i = 0; i < regions.size(); ++i) {
    const VkBufferImageCopy& r = regions[i];
    const size_t row = size_t{r.imageExtent.width} * 4;
    for (uint32_t y = 0; y < r.imageExtent.height; ++y)
      std::memcpy(static_cast<uint8_t*>(mapped) + r.bufferOffset + y * row,
                  static_cast<const uint8_t*>(subresources[i].pSysMem) + size_t{y} * subresources[i].SysMemPitch, row);
  }
  struct Upload {
    Floor* floor;
    VkBuffer staging;
    const std::vector<VkBufferImageCopy>* regions;
    uint32_t mips;
  } upload{this, staging, &regions, levels};
  RunOnce(
      [](VkCommandBuffer cb, void* context) {
        const Upload& u = *static_cast<Upload*>(context);
        VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        b.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        b.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = u.floor->sky_.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, u.mips, 0, 6};
        VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        di.imageMemoryBarrierCount = 1;
        di.pImageMemoryBarriers = &b;
        vkCmdPipelineBarrier2(cb, &di);
        vkCmdCopyBufferToImage(cb, u.staging, u.floor->sky_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<uint32_t>(u.regions->size()), u.regions->data());
        b.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        b.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        b.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
        b.dstAccessMask = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier2(cb, &di);
      },
      &upload);
  vkDestroyBuffer(device_, staging, nullptr);
  vkFreeMemory(device_, stagingMemory, nullptr);

  // The engine's sampler as the stand-in makes it: trilinear, wrapping, every level.
  VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sci.magFilter = VK_FILTER_LINEAR;
  sci.minFilter = VK_FILTER_LINEAR;
  sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  sci.maxAnisotropy = 1.0f;
  sci.minLod = 0.0f;
  sci.maxLod = VK_LOD_CLAMP_NONE;
  sci.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  Check(vkCreateSampler(device_, &sci, nullptr, &sampler_), "vkCreateSampler");
}

VkShaderModule Floor::MakeModule(const std::vector<uint32_t>& words) {
  VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  mci.codeSize = words.size() * 4;
  mci.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  Check(vkCreateShaderModule(device_, &mci, nullptr, &module), "vkCreateShaderModule");
  return module;
}

VkPipeline Floor::MakePipeline(VkShaderModule vs, VkShaderModule ps, VkPrimitiveTopology topology) {
  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs;
  stages[0].pName = "VS";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = ps;
  stages[1].pName = "PS";
  // The engine's input layout: POSITION, COLOR, TEXCOORD, NORMAL of Vertex, locations in
  // the vertex shader's order of declaration.
  const VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
  const VkVertexInputAttributeDescription attributes[4] = {
      {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, Position)},
      {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Vertex, Color)},
      {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, TexCoord)},
      {3, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, Normal)},
  };
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = 1;
  vi.pVertexBindingDescriptions = &binding;
  vi.vertexAttributeDescriptionCount = 4;
  vi.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = topology;
  // Direct3D's y-down viewport: flipped by a negative height.
  const VkViewport viewport{0.0f, float(scene_.height), float(scene_.width), -float(scene_.height), 0.0f, 1.0f};
  const VkRect2D scissor{{0, 0}, {scene_.width, scene_.height}};
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.pViewports = &viewport;
  vp.scissorCount = 1;
  vp.pScissors = &scissor;
  // The engine's rasterizer state: solid, back faces culled, clockwise front faces.
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_BACK_BIT;
  rs.frontFace = VK_FRONT_FACE_CLOCKWISE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = static_cast<VkSampleCountFlagBits>(scene_.samples);
  // The engine's depth-stencil state: depth less with writes; stencil always passing,
  // incremented (front) or decremented (back) where the depth test fails.
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  ds.depthTestEnable = VK_TRUE;
  ds.depthWriteEnable = VK_TRUE;
  ds.depthCompareOp = VK_COMPARE_OP_LESS;
  ds.stencilTestEnable = VK_TRUE;
  ds.front = {
      VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_COMPARE_OP_ALWAYS, 0xFF, 0xFF, 0};
  ds.back = ds.front;
  ds.back.depthFailOp = VK_STENCIL_OP_DECREMENT_AND_WRAP;
  ds.maxDepthBounds = 1.0f;
  VkPipelineColorBlendAttachmentState blend{};
  blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &blend;
  VkPipelineRenderingCreateInfo rci{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rci.colorAttachmentCount = 1;
  rci.pColorAttachmentFormats = &colorFormat_;
  rci.depthAttachmentFormat = depthFormat_;
  rci.stencilAttachmentFormat = depthFormat_;
  VkGraphicsPipelineCreateInfo pci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pci.pNext = &rci;
  pci.stageCount = 2;
  pci.pStages = stages;
  pci.pVertexInputState = &vi;
  pci.pInputAssemblyState = &ia;
  pci.pViewportState = &vp;
  pci.pRasterizationState = &rs;
  pci.pMultisampleState = &ms;
  pci.pDepthStencilState = &ds;
  pci.pColorBlendState = &cb;
  pci.layout = layout_;
  VkPipeline pipeline = VK_NULL_HANDLE;
  Check(vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &pci, nullptr, &pipeline), "vkCreateGraphicsPipelines");
  return pipeline;
}

void Floor::CreatePipelines() {
  // One set for every draw: the constant blocks are dynamic uniform buffers whose
  // offsets change per draw, the sampler and the cube map stay.
  const VkDescriptorSetLayoutBinding bindings[5] = {
      {kVertexConstants, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
      {kPixelConstants, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {kPixelLights, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {kPixelSampler, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {kPixelTexture, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
  };
  VkDescriptorSetLayoutCreateInfo sci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  sci.bindingCount = 5;
  sci.pBindings = bindings;
  Check(vkCreateDescriptorSetLayout(device_, &sci, nullptr, &setLayout_), "vkCreateDescriptorSetLayout");
  VkPipelineLayoutCreateInfo lci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  lci.setLayoutCount = 1;
  lci.pSetLayouts = &setLayout_;
  Check(vkCreatePipelineLayout(device_, &lci, nullptr, &layout_), "vkCreatePipelineLayout");
  const VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3},
                                         {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                                         {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1}};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpci.maxSets = 1;
  dpci.poolSizeCount = 3;
  dpci.pPoolSizes = sizes;
  Check(vkCreateDescriptorPool(device_, &dpci, nullptr, &descriptorPool_), "vkCreateDescriptorPool");
  VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  dai.descriptorPool = descriptorPool_;
  dai.descriptorSetCount = 1;
  dai.pSetLayouts = &setLayout_;
  Check(vkAllocateDescriptorSets(device_, &dai, &set_), "vkAllocateDescriptorSets");
  const VkDescriptorBufferInfo constants{ring_, 0, sizeof(ConstantVertex)};
  const VkDescriptorBufferInfo lights{ring_, 0, sizeof(ConstantLights)};
  const VkDescriptorImageInfo sampler{sampler_, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  const VkDescriptorImageInfo texture{VK_NULL_HANDLE, sky_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet writes[5];
  for (int i = 0; i < 5; ++i) {
    writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    writes[i].dstSet = set_;
    writes[i].dstBinding = bindings[i].binding;
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = bindings[i].descriptorType;
  }
  writes[0].pBufferInfo = writes[1].pBufferInfo = &constants;
  writes[2].pBufferInfo = &lights;
  writes[3].pImageInfo = &sampler;
  writes[4].pImageInfo = &texture;
  vkUpdateDescriptorSets(device_, 5, writes, 0, nullptr);

  VkShaderModule vs = MakeModule(scene_.vertexShader);
  VkShaderModule sky = MakeModule(scene_.skyShader);
  VkShaderModule light = MakeModule(scene_.lightShader);
  VkShaderModule line = MakeModule(scene_.lineShader);
  skyPipeline_ = MakePipeline(vs, sky, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  cubePipeline_ = MakePipeline(vs, light, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  linePipeline_ = MakePipeline(vs, line, VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
  for (VkShaderModule m : {vs, sky, light, line}) vkDestroyShaderModule(device_, m, nullptr);
}

// ---- Frames ----------------------------------------------------------------------------------

void Floor::WriteFrameData(uint32_t slot, VkDeviceSize offsets[7]) {
  const VkDeviceSize align = std::max<VkDeviceSize>(properties_.limits.minUniformBufferOffsetAlignment, 16);
  VkDeviceSize at = ringSlotSize_ * slot;
  auto put = [&](const void* data, size_t bytes) {
    std::memcpy(ringData_ + at, data, bytes);
    const VkDeviceSize start = at;
    at += AlignUp(bytes, align);
    return start;
  };
  offsets[0] = put(&scene_.skyConstants, sizeof(ConstantVertex));
  offsets[1] = put(&scene_.cubeConstants, sizeof(ConstantVertex));
  offsets[2] = put(&scene_.lineConstants, sizeof(ConstantVertex));
  offsets[3] = put(&scene_.lights, sizeof(ConstantLights));
  for (int i = 0; i < 3; ++i) offsets[4 + i] = put(scene_.lines[i].data(), scene_.lines[i].size() * sizeof(Vertex));
}

void Floor::RecordDraws(VkCommandBuffer cb, const VkDeviceSize offsets[7]) {
  auto bind = [&](VkDeviceSize constants) {
    const uint32_t dynamic[3] = {uint32_t(constants), uint32_t(constants), uint32_t(offsets[3])};
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &set_, 3, dynamic);
  };
  const VkClearAttachment clearDepth{VK_IMAGE_ASPECT_DEPTH_BIT, 0, {.depthStencil = {1.0f, 0}}};
  const VkClearRect all{{{0, 0}, {scene_.width, scene_.height}}, 0, 1};
  auto lines = [&](int list) {
    // The debug lines are drawn over everything: the depth is cleared first.
    vkCmdClearAttachments(cb, 1, &clearDepth, 1, &all);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, linePipeline_);
    bind(offsets[2]);
    vkCmdBindVertexBuffers(cb, 0, 1, &ring_, &offsets[4 + list]);
    vkCmdDraw(cb, static_cast<uint32_t>(scene_.lines[list].size()), 1, 0, 0);
  };
  const VkDeviceSize zero = 0;
  auto primitive = [&](VkPipeline pipeline, VkDeviceSize constants, const PrimitiveDraw& d) {
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    bind(constants);
    vkCmdBindVertexBuffers(cb, 0, 1, &geometry_, &zero);
    vkCmdBindIndexBuffer(cb, geometry_, indexOffset_, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(cb, d.IndexCount, d.InstanceCount, d.FirstIndex, static_cast<int32_t>(d.BaseVertex), 0);
  };
  primitive(skyPipeline_, offsets[0], scene_.sky);
  lines(0);
  // The sky is behind everything: the depth is cleared after it.
  vkCmdClearAttachments(cb, 1, &clearDepth, 1, &all);
  primitive(cubePipeline_, offsets[1], scene_.cube);
  lines(1);
  lines(2);
}

void Floor::MakePerFrameBuffers(Frame& frame) {
  ReleasePerFrameBuffers(frame);
  for (int i = 0; i < 2; ++i) {
    void* mapped = nullptr;
    frame.perFrame[i] =
        MakeBuffer(kLineBufferBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                   &frame.perFrameMemory[i], &mapped);
    std::memset(mapped, 0, kLineBufferBytes);
  }
}

void Floor::ReleasePerFrameBuffers(Frame& frame) {
  for (int i = 0; i < 2; ++i) {
    if (!frame.perFrame[i]) continue;
    vkDestroyBuffer(device_, frame.perFrame[i], nullptr);
    vkFreeMemory(device_, frame.perFrameMemory[i], nullptr);
    frame.perFrame[i] = VK_NULL_HANDLE;
    frame.perFrameMemory[i] = VK_NULL_HANDLE;
  }
}

void Floor::RecordFrame(Frame& frame, uint32_t slot, VkImage target, VkImageView targetView, bool presented) {
  VkDeviceSize offsets[7];
  WriteFrameData(slot, offsets);
  const bool keep = behaviours_ & kLoadAndStoreTargets;
  const bool clearBefore = behaviours_ & kClearBeforePass;
  const bool resolveAfter = behaviours_ & kResolveAfterPass;
  const bool full = behaviours_ & kFullBarriers;
  // The layout the presented image ends in.
  const VkImageLayout finalLayout = presented ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VkCommandBuffer cb = frame.cb;
  Check(vkBeginCommandBuffer(cb, &bi), "vkBeginCommandBuffer");

  // The targets from the last frame's use: discarded unless they are kept.
  const VkImageLayout colorFrom =
      keep && frameCount_ > 0 ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  const VkImageLayout depthFrom =
      keep && frameCount_ > 0 ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  constexpr VkImageAspectFlags kDepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  if (clearBefore) {
    Barriers(cb, {{color_.image, VK_IMAGE_ASPECT_COLOR_BIT, colorFrom, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   kColorStage | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, kColorAccess | VK_ACCESS_2_TRANSFER_READ_BIT,
                   VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT}});
    const VkClearColorValue grey{{84.0f / 255, 84.0f / 255, 84.0f / 255, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, color_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &grey, 1, &range);
    if (full) FullBarrier(cb);
  }
  Barriers(cb,
           {{color_.image, VK_IMAGE_ASPECT_COLOR_BIT, clearBefore ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : colorFrom,
             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, kColorStage | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
             kColorAccess | VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT, kColorStage, kColorAccess},
            {depth_.image, kDepthStencil, depthFrom, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, kDepthStages,
             kDepthAccess, kDepthStages, kDepthAccess},
            {target, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
             resolveAfter ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
             kColorStage | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
             kColorStage | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
             resolveAfter ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT}});

  VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  color.imageView = color_.view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = keep || clearBefore ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = keep || resolveAfter ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  color.clearValue.color = {{84.0f / 255, 84.0f / 255, 84.0f / 255, 1.0f}};
  if (!resolveAfter) {
    color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
    color.resolveImageView = targetView;
    color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  depth.imageView = depth_.view;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  depth.loadOp = keep ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = keep ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {1.0f, 0};
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, {scene_.width, scene_.height}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &color;
  ri.pDepthAttachment = &depth;
  ri.pStencilAttachment = &depth;
  vkCmdBeginRendering(cb, &ri);
  RecordDraws(cb, offsets);
  vkCmdEndRendering(cb);
  if (full) FullBarrier(cb);

  if (behaviours_ & kBufferCopiesAfterPass) {
    for (int i = 0; i < 4; ++i) {
      const VkBufferCopy region{ringSlotSize_ * slot, 0, std::min(kCopySizes[i], ringSlotSize_)};
      vkCmdCopyBuffer(cb, ring_, copyTargets_[i], 1, &region);
      FullBarrier(cb);
    }
  }

  // The resolve, and on a window the copy into the swapchain image, after the pass: in
  // this command buffer or the next.
  VkCommandBuffer after = cb;
  if (resolveAfter && (behaviours_ & kSeparatePresentSubmission)) {
    Check(vkEndCommandBuffer(cb), "vkEndCommandBuffer");
    after = frame.presentCb;
    Check(vkBeginCommandBuffer(after, &bi), "vkBeginCommandBuffer");
    if (full) FullBarrier(after);
  }
  if (resolveAfter) {
    // Keep-or-not, the colour is read by the resolve.
    Barriers(after, {{color_.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kColorStage, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_RESOLVE_BIT, VK_ACCESS_2_TRANSFER_READ_BIT}});
    const VkImage front = presented ? picture_.image : target;
    if (presented)
      Barriers(after,
               {{front, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_2_RESOLVE_BIT,
                 VK_ACCESS_2_TRANSFER_WRITE_BIT}});
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    const VkImageResolve r{layers, {0, 0, 0}, layers, {0, 0, 0}, {scene_.width, scene_.height, 1}};
    vkCmdResolveImage(after, color_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, front,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
    if (full) FullBarrier(after);
    // Back to the attachment layout the next frame starts from.
    Barriers(after, {{color_.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_RESOLVE_BIT, VK_ACCESS_2_NONE,
                      kColorStage, kColorAccess}});
    if (presented) {
      Barriers(after, {{front, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_RESOLVE_BIT,
                        VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_TRANSFER_READ_BIT}});
      VkImageBlit blit{};
      blit.srcSubresource = layers;
      blit.srcOffsets[1] = {int32_t(scene_.width), int32_t(scene_.height), 1};
      blit.dstSubresource = layers;
      blit.dstOffsets[1] = blit.srcOffsets[1];
      vkCmdBlitImage(after, front, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &blit, VK_FILTER_NEAREST);
    }
  }
  const VkImageLayout targetNow =
      resolveAfter ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  Barriers(after, {{target, VK_IMAGE_ASPECT_COLOR_BIT, targetNow, finalLayout,
                    resolveAfter ? VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT : kColorStage,
                    resolveAfter ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                    presented ? VK_PIPELINE_STAGE_2_NONE : VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                    presented ? VK_ACCESS_2_NONE : VK_ACCESS_2_TRANSFER_READ_BIT}});
  Check(vkEndCommandBuffer(after), "vkEndCommandBuffer");
}

void Floor::RenderFrame() {
  const uint32_t slot = static_cast<uint32_t>(frameCount_ % kFramesInFlight);
  Frame& frame = frames_[slot];
  // The one wait: for the frame two back, which used this slot.
  Check(vkWaitForFences(device_, 1, &frame.done, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  if (behaviours_ & kBuffersPerFrame) MakePerFrameBuffers(frame);

  uint32_t index = 0;
  if (swapchain_)
    Check(vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, frame.acquired, VK_NULL_HANDLE, &index),
          "vkAcquireNextImageKHR");
  const VkImage target = swapchain_ ? swapchainImages_[index] : picture_.image;
  const VkImageView targetView = swapchain_ ? swapchainViews_[index] : picture_.view;
  RecordFrame(frame, slot, target, targetView, swapchain_ != VK_NULL_HANDLE);
  Check(vkResetFences(device_, 1, &frame.done), "vkResetFences");

  // With the resolve in a second submission, the first signals the second; the one that
  // writes the swapchain image waits for its acquisition and signals the presentation.
  const bool split = (behaviours_ & kResolveAfterPass) && (behaviours_ & kSeparatePresentSubmission);
  const VkPipelineStageFlags renderedStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  const VkPipelineStageFlags acquiredStage = (behaviours_ & kResolveAfterPass)
                                                 ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                                 : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSemaphore waits[2];
  VkPipelineStageFlags waitStages[2];
  uint32_t waitCount = 0;
  if (split) {
    waits[waitCount] = frame.rendered;
    waitStages[waitCount++] = renderedStage;
  }
  if (swapchain_) {
    waits[waitCount] = frame.acquired;
    waitStages[waitCount++] = acquiredStage;
  }
  VkSubmitInfo submits[2] = {{VK_STRUCTURE_TYPE_SUBMIT_INFO}, {VK_STRUCTURE_TYPE_SUBMIT_INFO}};
  const VkCommandBuffer cbs[2] = {frame.cb, frame.presentCb};
  for (uint32_t i = 0; i < (split ? 2u : 1u); ++i) {
    submits[i].commandBufferCount = 1;
    submits[i].pCommandBuffers = &cbs[i];
  }
  if (split) {
    submits[0].signalSemaphoreCount = 1;
    submits[0].pSignalSemaphores = &frame.rendered;
  }
  VkSubmitInfo& last = submits[split ? 1 : 0];
  last.waitSemaphoreCount = waitCount;
  last.pWaitSemaphores = waits;
  last.pWaitDstStageMask = waitStages;
  if (swapchain_) {
    last.signalSemaphoreCount = 1;
    last.pSignalSemaphores = &presentReady_[index];
  }
  if (split) Check(vkQueueSubmit(queue_, 1, &submits[0], VK_NULL_HANDLE), "vkQueueSubmit");
  Check(vkQueueSubmit(queue_, 1, &last, frame.done), "vkQueueSubmit");
  if (swapchain_) {
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &presentReady_[index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain_;
    pi.pImageIndices = &index;
    const VkResult r = vkQueuePresentKHR(queue_, &pi);
    if (r != VK_SUBOPTIMAL_KHR) Check(r, "vkQueuePresentKHR");
  }
  ++frameCount_;
}

void Floor::Finish() { Check(vkQueueWaitIdle(queue_), "vkQueueWaitIdle"); }

std::vector<uint8_t> Floor::ReadPicture() {
  if (swapchain_) throw std::runtime_error("a presented picture cannot be read back");
  Finish();
  const VkDeviceSize bytes = VkDeviceSize{scene_.width} * scene_.height * 4;
  VkDeviceMemory memory;
  void* mapped = nullptr;
  VkBuffer buffer = MakeBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &memory, &mapped);
  struct Copy {
    Floor* floor;
    VkBuffer buffer;
  } copy{this, buffer};
  RunOnce(
      [](VkCommandBuffer cb, void* context) {
        const Copy& c = *static_cast<Copy*>(context);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {c.floor->scene_.width, c.floor->scene_.height, 1};
        vkCmdCopyImageToBuffer(cb, c.floor->picture_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c.buffer, 1, &region);
        VkMemoryBarrier2 mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        mb.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        mb.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        mb.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        di.memoryBarrierCount = 1;
        di.pMemoryBarriers = &mb;
        vkCmdPipelineBarrier2(cb, &di);
      },
      &copy);
  std::vector<uint8_t> texels(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + bytes);
  vkDestroyBuffer(device_, buffer, nullptr);
  vkFreeMemory(device_, memory, nullptr);
  return texels;
}
