/*
 * Builds the Vulkan side of a device and tracks when the GPU has finished with its objects. Create
 * runs Init, which gets a process-wide instance, picks a physical device, creates the logical
 * device and then a timeline semaphore, each step needing the one before. Submit gives each
 * submission the next serial on that timeline. Submit, Wait and Allocate all call CollectGarbage,
 * which destroys the queued objects whose serial the semaphore has reached. queueMutex_ guards the
 * queue and submitted_, and garbageMutex_ guards the garbage list and the recording state.
 */
#include "vk_device.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "presenter.h"

namespace zr::d3d11 {
namespace {

// Atomic so that concurrent callbacks and ValidationMessagesSent can use it without a lock.
std::atomic<uint64_t> g_validationMessages{0};

// How many submissions the GPU may fall behind before the next submission waits.
constexpr uint64_t kSubmissionsAhead = 16;

// Returning VK_FALSE lets the Vulkan call that raised the message go on as normal.
VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  // Repeats the messenger's severity mask, so only warnings and errors are counted and printed.
  if (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) {
    g_validationMessages.fetch_add(1);
    std::string line = "Vulkan validation: ";
    // A null callback data or message prints a placeholder instead of dereferencing null.
    line += data && data->pMessage ? data->pMessage : "(no message)";
    line += "\n";
    DebugPrint(line.c_str());
  }
  return VK_FALSE;
}

// Only the exact value "1" turns validation on; unset, "0", "true" or anything else leaves it off.
bool ValidationWanted() {
  const char* v = std::getenv("ZR_VULKAN_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// Absent as well when the loader cannot list them.
bool HasLayer(const char* name) {
  uint32_t n = 0;
  // Uses the two-call pattern: the count query must succeed outright, or the layer counts as
  // absent.
  if (vkEnumerateInstanceLayerProperties(&n, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(n);
  // `< VK_SUCCESS` accepts VK_INCOMPLETE, which is positive, and the resize trims to what was
  // actually written.
  if (vkEnumerateInstanceLayerProperties(&n, layers.data()) < VK_SUCCESS) return false;
  layers.resize(n);
  for (auto& l : layers)
    if (std::strcmp(l.layerName, name) == 0) return true;
  return false;
}

// A null layer name lists the extensions of the implementation and its implicit layers, with the
// same two-call handling as HasLayer.
bool HasDeviceExtension(VkPhysicalDevice pd, const char* name) {
  uint32_t n = 0;
  if (vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> ext(n);
  if (vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, ext.data()) < VK_SUCCESS) return false;
  ext.resize(n);
  for (auto& e : ext)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// Higher is better; unknown types rank 0, and ChoosePhysicalDevice adds 1 so that even those beat
// having no device.
int TypeRank(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 1;
    default:
      return 0;
  }
}

// The process's instances, one with the surface extensions and one without, made on
// first use and kept for the life of the process: creating one loads and starts the
// drivers and layers, which costs far more than a device, and a driver unloaded before
// exit would hide its own lasting allocations from leak checkers.
VkResult SharedInstance(bool surfaces, bool validation, const std::vector<const char*>& layers,
                        const std::vector<const char*>& extensions, VkInstance* out) {
  // Function statics: the mutex makes the first creation for each slot happen once across threads.
  static std::mutex mutex;
  static VkInstance instances[2] = {};
  std::lock_guard<std::mutex> lock(mutex);
  // Slot 1 holds the instance with surface extensions and slot 0 the one without. A later call
  // gets the instance made first for its slot, whatever layers and extensions it passes.
  VkInstance& instance = instances[surfaces ? 1 : 0];
  if (!instance) {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "zerrick";
    app.pEngineName = "zerrick-d3d11";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledLayerCount = static_cast<uint32_t>(layers.size());
    ici.ppEnabledLayerNames = layers.data();
    ici.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    ici.ppEnabledExtensionNames = extensions.data();
    // Any failure code from vkCreateInstance is reported as VK_ERROR_INITIALIZATION_FAILED.
    if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return VK_ERROR_INITIALIZATION_FAILED;
    if (validation) {
      VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
      mi.messageSeverity =
          VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      // Performance hints are not faults (every image stays in the general layout on purpose).
      mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
      mi.pfnUserCallback = OnValidationMessage;
      // vkCreateDebugUtilsMessengerEXT is an extension entry point, so it is looked up through the
      // instance.
      auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
      // The handle is not stored anywhere, so the messenger is never destroyed, matching the
      // instance it belongs to.
      VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;  // lives as long as the instance
      // Validation that could not report would pass everything.
      if (!create || create(instance, &mi, nullptr, &messenger) != VK_SUCCESS) {
        // The slot is cleared, so the next call for this slot tries to create a fresh instance.
        vkDestroyInstance(instance, nullptr);
        instance = VK_NULL_HANDLE;
        return VK_ERROR_INITIALIZATION_FAILED;
      }
    }
  }
  *out = instance;
  return VK_SUCCESS;
}

}  // namespace

uint64_t ValidationMessagesSent() { return g_validationMessages.load(); }

// If Init fails, the unique_ptr destroys the half-built device through the destructor, which
// handles a null device, and *out is left untouched.
VkResult VulkanDevice::Create(std::unique_ptr<VulkanDevice>* out) {
  std::unique_ptr<VulkanDevice> d(new VulkanDevice());
  if (VkResult r = d->Init(); r != VK_SUCCESS) return r;
  *out = std::move(d);
  return VK_SUCCESS;
}

VkResult VulkanDevice::Init() {
  // Validation needs both the environment variable and the installed layer; either one missing
  // means running without it, with no message.
  const bool validation = ValidationWanted() && HasLayer("VK_LAYER_KHRONOS_validation");
  std::vector<const char*> layers, extensions;
  if (validation) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  Presenter::AppendInstanceExtensions(&extensions);
  bool surfaces = false;
  // Whether the presenter added VK_KHR_surface picks the instance slot and later decides whether
  // the swapchain extension is requested.
  for (const char* e : extensions) surfaces = surfaces || std::strcmp(e, VK_KHR_SURFACE_EXTENSION_NAME) == 0;
  if (VkResult r = SharedInstance(surfaces, validation, layers, extensions, &instance); r != VK_SUCCESS) return r;
  if (VkResult r = ChoosePhysicalDevice(); r != VK_SUCCESS) return r;
  if (VkResult r = CreateLogicalDevice(surfaces); r != VK_SUCCESS) return r;

  // The semaphore's initial value is 0, so serial 0 always counts as completed and the first
  // Submit signals 1. This is why DestroyAfter(0, ...) destroys at once.
  VkSemaphoreTypeCreateInfo sti{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  sti.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  sci.pNext = &sti;
  return vkCreateSemaphore(device, &sci, nullptr, &timeline_);
}

VkResult VulkanDevice::ChoosePhysicalDevice() {
  uint32_t count = 0;
  if (VkResult r = vkEnumeratePhysicalDevices(instance, &count, nullptr); r != VK_SUCCESS) return r;
  std::vector<VkPhysicalDevice> devices(count);
  // Same two-call pattern: VK_INCOMPLETE is accepted and the list is trimmed to the returned
  // count.
  if (VkResult r = vkEnumeratePhysicalDevices(instance, &count, devices.data()); r < VK_SUCCESS) return r;
  devices.resize(count);
  // A device replaces the current choice only with a strictly higher rank, so ties keep the one
  // enumerated first. For example, integrated (4) then discrete (5) picks the discrete, while two
  // discrete GPUs keep the first.
  int bestRank = 0;
  for (VkPhysicalDevice pd : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(pd, &p);
    // Devices below Vulkan 1.3 or without push descriptors are never chosen, whatever their type.
    if (p.apiVersion < VK_API_VERSION_1_3 || !HasDeviceExtension(pd, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) continue;
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qf(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, qf.data());
    for (uint32_t i = 0; i < qn; ++i) {
      // Only the first graphics-capable family of each device is looked at; the break skips the
      // rest.
      if ((qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && TypeRank(p.deviceType) + 1 > bestRank) {
        bestRank = TypeRank(p.deviceType) + 1;
        physical = pd;
        queueFamily = i;
        properties = p;
        break;
      }
    }
  }
  // No device offers what the layer needs.
  if (!physical) return VK_ERROR_INCOMPATIBLE_DRIVER;
  // Allocate picks memory types from this table of the chosen device.
  vkGetPhysicalDeviceMemoryProperties(physical, &memoryProperties);
  return VK_SUCCESS;
}

VkResult VulkanDevice::CreateLogicalDevice(bool surfaces) {
  // Each optional feature is enabled only where the device reports it, because asking for an
  // unsupported feature makes vkCreateDevice fail. enabledFeatures stays public so callers can see
  // what is on.
  VkPhysicalDeviceFeatures available;
  vkGetPhysicalDeviceFeatures(physical, &available);
  enabledFeatures.geometryShader = available.geometryShader;
  enabledFeatures.depthClamp = available.depthClamp;
  enabledFeatures.depthBiasClamp = available.depthBiasClamp;
  enabledFeatures.samplerAnisotropy = available.samplerAnisotropy;
  enabledFeatures.fillModeNonSolid = available.fillModeNonSolid;
  enabledFeatures.textureCompressionBC = available.textureCompressionBC;
  enabledFeatures.independentBlend = available.independentBlend;
  enabledFeatures.dualSrcBlend = available.dualSrcBlend;
  enabledFeatures.imageCubeArray = available.imageCubeArray;
  enabledFeatures.sampleRateShading = available.sampleRateShading;
  enabledFeatures.shaderImageGatherExtended = available.shaderImageGatherExtended;
  enabledFeatures.fragmentStoresAndAtomics = available.fragmentStoresAndAtomics;

  // Dynamic rendering and timeline semaphores are turned on without a check because Vulkan 1.3,
  // which selection required, makes both mandatory.
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  f13.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  f12.pNext = &f13;
  f12.timelineSemaphore = VK_TRUE;
  VkPhysicalDeviceFeatures2 features2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features2.pNext = &f12;
  // The features go through the features2 chain, so pEnabledFeatures stays null as Vulkan requires
  // when features2 is chained.
  features2.features = enabledFeatures;

  // One queue at full priority; every submission and present in this class goes through it.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = queueFamily;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  std::vector<const char*> deviceExtensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  // The compiler's SPIR-V carries HLSL semantics (SPV_GOOGLE_hlsl_functionality1).
  for (const char* e : {VK_GOOGLE_HLSL_FUNCTIONALITY_1_EXTENSION_NAME, VK_GOOGLE_DECORATE_STRING_EXTENSION_NAME})
    if (HasDeviceExtension(physical, e)) deviceExtensions.push_back(e);
  // Swapchains need the instance's surface extension, which headless processes lack.
  canPresent = surfaces && HasDeviceExtension(physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  if (canPresent) deviceExtensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.pNext = &features2;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
  dci.ppEnabledExtensionNames = deviceExtensions.data();
  // On failure the destructor still runs via Create; the device handle is left as the call returns
  // it.
  if (VkResult r = vkCreateDevice(physical, &dci, nullptr, &device); r != VK_SUCCESS) return r;
  vkGetDeviceQueue(device, queueFamily, 0, &queue);
  cmdPushDescriptorSet =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device, "vkCmdPushDescriptorSetKHR"));
  return VK_SUCCESS;
}

// Waits for the GPU first so every queued object can be destroyed, whatever its serial. A failed
// wait marks the device lost, but teardown continues. The shared instance is not destroyed.
VulkanDevice::~VulkanDevice() {
  if (device) {
    if (VkResult r = vkDeviceWaitIdle(device); r != VK_SUCCESS) MarkLost("vkDeviceWaitIdle", r);
    for (auto& g : garbage_) DestroyNow(g.type, g.handle, g.memory);
    garbage_.clear();
    if (timeline_) vkDestroySemaphore(device, timeline_, nullptr);
    vkDestroyDevice(device, nullptr);
  }
}

// A count must be supported by both colour and depth targets. For flags 1|2|4|8 and wanted 6, c
// steps through 1, 2 and 4, so the result is 4. If wanted is 0 the loop never runs and the result
// is 1.
uint32_t VulkanDevice::SupportedSampleCount(uint32_t wanted) const {
  VkSampleCountFlags flags =
      properties.limits.framebufferColorSampleCounts & properties.limits.framebufferDepthSampleCounts;
  uint32_t best = 1;
  for (uint32_t c = 1; c <= wanted && c <= 64; c <<= 1)
    if (flags & c) best = c;
  return best;
}

bool VulkanDevice::SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const {
  VkFormatProperties p;
  vkGetPhysicalDeviceFormatProperties(physical, format, &p);
  // Only optimal tiling is checked, and every requested bit must be present; empty `features`
  // yields true.
  return (p.optimalTilingFeatures & features) == features;
}

VkResult VulkanDevice::Allocate(const VkMemoryRequirements& req, MemoryKind kind, GpuMemory* out) {
  // `want` is the preferred set of property flags and `need` is the fallback. DeviceLocal's
  // fallback is 0, meaning any type the resource allows, and Readback prefers cached memory.
  VkMemoryPropertyFlags want = kind == MemoryKind::DeviceLocal ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                               : kind == MemoryKind::Upload
                                   ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                   : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                         VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  VkMemoryPropertyFlags need =
      kind == MemoryKind::DeviceLocal ? 0 : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  uint32_t type = UINT32_MAX;
  // The first pass tries the preferred flags and the second the minimum. Within a pass the lowest
  // matching type index wins.
  for (int pass = 0; pass < 2 && type == UINT32_MAX; ++pass) {
    VkMemoryPropertyFlags flags = pass == 0 ? want : need;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
      if ((req.memoryTypeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & flags) == flags) {
        type = i;
        break;
      }
    }
  }
  // This failure path leaves *out as it was, unlike the later ones, which reset it.
  if (type == UINT32_MAX) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  // A removed device makes no resources.
  if (Lost()) return VK_ERROR_DEVICE_LOST;
  // What the GPU has finished with goes first.
  CollectGarbage();
  VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = type;
  *out = {};
  if (VkResult r = vkAllocateMemory(device, &mai, nullptr, &out->memory); r != VK_SUCCESS) {
    out->memory = VK_NULL_HANDLE;
    return r;
  }
  out->size = req.size;
  if (memoryProperties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
    // Host-visible memory is mapped whole once and stays mapped; if mapping fails, the memory is
    // freed and *out reset.
    if (VkResult r = vkMapMemory(device, out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped); r != VK_SUCCESS) {
      vkFreeMemory(device, out->memory, nullptr);
      *out = {};
      return r;
    }
  }
  return VK_SUCCESS;
}

uint64_t VulkanDevice::Submit(VkCommandBuffer cb, VkSemaphore wait, VkSemaphore signal) {
  uint64_t serial = 0;
  // Values for the timeline (filled in under the lock) and, ignored, for a binary
  // semaphore beside it.
  uint64_t values[2] = {0, 0};
  // The timeline is always the first signal; the binary `signal`, when given, is second and its
  // value entry is ignored.
  const VkSemaphore signals[2] = {timeline_, signal};
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkTimelineSemaphoreSubmitInfo tsi{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  tsi.waitSemaphoreValueCount = wait ? 1 : 0;
  // The wait value points at values[1], which stays 0 and is ignored for a binary semaphore.
  tsi.pWaitSemaphoreValues = &values[1];
  tsi.signalSemaphoreValueCount = signal ? 2 : 1;
  tsi.pSignalSemaphoreValues = values;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.pNext = &tsi;
  si.waitSemaphoreCount = wait ? 1 : 0;
  si.pWaitSemaphores = &wait;
  si.pWaitDstStageMask = &waitStage;
  // A null command buffer still makes a submission that signals the next serial.
  si.commandBufferCount = cb ? 1 : 0;
  si.pCommandBuffers = &cb;
  si.signalSemaphoreCount = signal ? 2 : 1;
  si.pSignalSemaphores = signals;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // The serial is assigned under the queue lock so that timeline values rise in the order the
    // queue receives them, as timeline signals require.
    serial = values[0] = submitted_ + 1;
    // Once lost, nothing more reaches the queue, yet submitted_ still advances, so these serials
    // are never signalled.
    if (!Lost()) {
      if (VkResult result = vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE); result != VK_SUCCESS)
        MarkLost("vkQueueSubmit", result);
    }
    submitted_ = serial;
  }
  // Runs outside the queue lock so that destruction does not hold up other submitters.
  CollectGarbage();
  // As a driver whose queue is full: a thread that submits faster than the GPU runs waits
  // until the GPU is at most kSubmissionsAhead behind, which bounds what waits for it
  // (command buffers, staging buffers, upload chunks, released objects). On a lost
  // device the wait ends at once, and Lost() says so to whoever asks.
  if (serial > kSubmissionsAhead && serial - kSubmissionsAhead > CompletedSerial())
    static_cast<void>(Wait(serial - kSubmissionsAhead));
  return serial;
}

void VulkanDevice::MarkLost(const char* call, VkResult result) {
  // exchange makes only the first failing caller print; later failures return quietly.
  if (lost_.exchange(true, std::memory_order_acq_rel)) return;
  char text[160];
  // snprintf truncates a long call name to fit the 160-byte buffer.
  std::snprintf(text, sizeof(text), "D3D11 ERROR: %s failed (VkResult %d): the device is removed\n", call,
                static_cast<int>(result));
  DebugPrint(text);
}

VkResult VulkanDevice::Present(const VkPresentInfoKHR& info) {
  // Shares the lock with Submit because Vulkan requires access to one queue to be externally
  // synchronised. A present failure is returned, not treated as a lost device.
  std::lock_guard<std::mutex> lock(queueMutex_);
  return vkQueuePresentKHR(queue, &info);
}

void VulkanDevice::WaitQueueIdle() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (VkResult r = vkQueueWaitIdle(queue); r != VK_SUCCESS) MarkLost("vkQueueWaitIdle", r);
}

// Checks Lost first because a lost device's serials may never be signalled, and waiting for them
// would block for ever.
bool VulkanDevice::Wait(uint64_t serial) {
  if (Lost()) return false;
  VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  wi.semaphoreCount = 1;
  wi.pSemaphores = &timeline_;
  wi.pValues = &serial;
  // A driver reports a hung GPU as a lost device rather than blocking for ever.
  if (VkResult result = vkWaitSemaphores(device, &wi, UINT64_MAX); result != VK_SUCCESS) {
    MarkLost("vkWaitSemaphores", result);
    return false;
  }
  // A finished wait usually means new objects are ready to free.
  CollectGarbage();
  return true;
}

// On failure it returns 0, so only serial 0 counts as done and queued garbage stays queued.
uint64_t VulkanDevice::CompletedSerial() {
  uint64_t value = 0;
  if (VkResult r = vkGetSemaphoreCounterValue(device, timeline_, &value); r != VK_SUCCESS) {
    MarkLost("vkGetSemaphoreCounterValue", r);
    return 0;
  }
  return value;
}

// Takes a snapshot: submissions made after submitted_ is read are not waited for.
bool VulkanDevice::WaitIdle() {
  uint64_t last;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    last = submitted_;
  }
  return Wait(last);
}

// This is the only place that takes queueMutex_ while holding garbageMutex_; no method here takes
// them in the other order.
void VulkanDevice::DestroyLater(VkObjectType type, uint64_t handle, VkDeviceMemory memory) {
  {
    // Under this lock the recording flag and the last submission agree: a recording
    // ends only after its submission is counted.
    std::lock_guard<std::mutex> lock(garbageMutex_);
    // While recording, UINT64_MAX stands for "the recording's own submission"; Keep always keeps
    // it, and EndRecording replaces it.
    uint64_t serial = UINT64_MAX;
    if (!recording_) {
      std::lock_guard<std::mutex> queueLock(queueMutex_);
      serial = submitted_;
    }
    // If Keep refuses, the GPU is already past the serial, so the object is destroyed at once
    // after the lock is dropped.
    if (Keep(serial, type, handle, memory)) {
      if (recording_) ++waitingForRecording_;
      return;
    }
  }
  DestroyNow(type, handle, memory);
}

// Ignores the recording state: the caller knows which submission is the last user.
void VulkanDevice::DestroyAfter(uint64_t serial, VkObjectType type, uint64_t handle, VkDeviceMemory memory) {
  {
    std::lock_guard<std::mutex> lock(garbageMutex_);
    if (Keep(serial, type, handle, memory)) return;
  }
  DestroyNow(type, handle, memory);
}

bool VulkanDevice::Keep(uint64_t serial, VkObjectType type, uint64_t handle, VkDeviceMemory memory) {
  // Reads the semaphore while garbageMutex_ is held, so the check and the push happen together.
  if (serial <= CompletedSerial()) return false;
  garbage_.push_back({serial, type, handle, memory});
  return true;
}

void VulkanDevice::BeginRecording() {
  std::lock_guard<std::mutex> lock(garbageMutex_);
  recording_ = true;
}

// Entries marked UINT64_MAX get the real serial. If that serial has already completed, they are
// freed by the next CollectGarbage, not here.
void VulkanDevice::EndRecording(uint64_t serial) {
  std::lock_guard<std::mutex> lock(garbageMutex_);
  recording_ = false;
  waitingForRecording_ = 0;
  for (Garbage& g : garbage_)
    if (g.serial == UINT64_MAX) g.serial = serial;
}

size_t VulkanDevice::WaitingForRecording() {
  std::lock_guard<std::mutex> lock(garbageMutex_);
  return waitingForRecording_;
}

// The completed value is read once before the lock. The list is compacted in place in its original
// order, and destruction runs after the lock is released.
void VulkanDevice::CollectGarbage() {
  uint64_t done = CompletedSerial();
  std::vector<Garbage> ready;
  {
    std::lock_guard<std::mutex> lock(garbageMutex_);
    size_t keep = 0;
    for (auto& g : garbage_) {
      if (g.serial <= done)
        ready.push_back(g);
      else
        garbage_[keep++] = g;
    }
    garbage_.resize(keep);
  }
  for (auto& g : ready) DestroyNow(g.type, g.handle, g.memory);
}

// Types not listed destroy no handle, but any given memory is still freed below.
void VulkanDevice::DestroyNow(VkObjectType type, uint64_t handle, VkDeviceMemory memory) {
  switch (type) {
    case VK_OBJECT_TYPE_BUFFER:
      vkDestroyBuffer(device, reinterpret_cast<VkBuffer>(handle), nullptr);
      break;
    case VK_OBJECT_TYPE_IMAGE:
      vkDestroyImage(device, reinterpret_cast<VkImage>(handle), nullptr);
      break;
    case VK_OBJECT_TYPE_IMAGE_VIEW:
      vkDestroyImageView(device, reinterpret_cast<VkImageView>(handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SAMPLER:
      vkDestroySampler(device, reinterpret_cast<VkSampler>(handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SHADER_MODULE:
      vkDestroyShaderModule(device, reinterpret_cast<VkShaderModule>(handle), nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE:
      vkDestroyPipeline(device, reinterpret_cast<VkPipeline>(handle), nullptr);
      break;
    case VK_OBJECT_TYPE_COMMAND_POOL:
      vkDestroyCommandPool(device, reinterpret_cast<VkCommandPool>(handle), nullptr);
      break;
    default:
      break;
  }
  if (memory) vkFreeMemory(device, memory, nullptr);
}

}  // namespace zr::d3d11
