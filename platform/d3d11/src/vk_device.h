// The Vulkan side of a device: instance, physical device choice, logical device and
// queue, memory, submissions counted on one timeline, and destruction deferred until
// the GPU is done with an object.
//
// Submissions: every vkQueueSubmit signals the timeline semaphore with the next serial.
// An object released while commands may still use it is destroyed once the serial of
// the last submission that could use it has completed: at once when the GPU is already
// past it, else by the first submission, wait or allocation that finds it past (each
// reads the semaphore's value, which costs next to nothing).
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zr::d3d11 {

struct GpuMemory {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;  // host-visible allocations stay mapped
  VkDeviceSize size = 0;
};

enum class MemoryKind { DeviceLocal, Upload, Readback };

class VulkanDevice {
 public:
  // Picks the best physical device (discrete > integrated > virtual > cpu) that offers
  // what the layer needs, and creates the logical device.
  [[nodiscard]] static VkResult Create(std::unique_ptr<VulkanDevice>* out);
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  VkInstance instance = VK_NULL_HANDLE;  // shared by the process's devices, never destroyed
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  VkPhysicalDeviceFeatures enabledFeatures{};
  PFN_vkCmdPushDescriptorSetKHR cmdPushDescriptorSet = nullptr;

  // The largest sample count at most `wanted` that colour and depth targets support.
  uint32_t SupportedSampleCount(uint32_t wanted) const;
  bool SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const;

  // Memory of `kind` for `req`, mapped when host-visible; none on a lost device.
  [[nodiscard]] VkResult Allocate(const VkMemoryRequirements& req, MemoryKind kind, GpuMemory* out);

  // Submits `cb` (signalling the next serial) and returns that serial. Thread-safe.
  // A swap chain adds the binary semaphores of its image: `wait` (acquired, waited on
  // before transfers) and `signal` (rendered, for the present to wait on). A submission
  // the driver refuses loses the device: its serial is never signalled, and nothing is
  // submitted after it. Waits while the GPU is more than 16 submissions behind.
  uint64_t Submit(VkCommandBuffer cb, VkSemaphore wait = VK_NULL_HANDLE, VkSemaphore signal = VK_NULL_HANDLE);
  // vkQueuePresentKHR on the queue, serialised with the submissions.
  [[nodiscard]] VkResult Present(const VkPresentInfoKHR& info);
  // vkQueueWaitIdle: every submission and every present's semaphore wait is done (or
  // the device is lost).
  void WaitQueueIdle();
  // Whether VK_KHR_swapchain is enabled (a surface could be found at creation).
  bool canPresent = false;
  // Blocks until `serial` has completed; false (at once) when the device is lost, since
  // then it may never complete.
  [[nodiscard]] bool Wait(uint64_t serial);
  // Whether a submission or a wait failed: the device is removed, in D3D's terms.
  bool Lost() const { return lost_.load(std::memory_order_acquire); }
  // Marks the device lost after `call` failed with `result`, and says so once.
  void MarkLost(const char* call, VkResult result);
  uint64_t CompletedSerial();
  [[nodiscard]] bool WaitIdle();

  // Destroys the handle (and frees `memory`) once the GPU can no longer use it.
  void DestroyLater(VkObjectType type, uint64_t handle, VkDeviceMemory memory = VK_NULL_HANDLE);
  template <typename H>
  void DestroyLater(VkObjectType type, H handle, VkDeviceMemory memory = VK_NULL_HANDLE) {
    if (handle != VK_NULL_HANDLE) DestroyLater(type, reinterpret_cast<uint64_t>(handle), memory);
  }
  // The same for what only the submission `serial` uses (a one-shot's command pool and
  // staging buffer): destroyed once that one has completed, at once for serial 0.
  void DestroyAfter(uint64_t serial, VkObjectType type, uint64_t handle, VkDeviceMemory memory = VK_NULL_HANDLE);
  template <typename H>
  void DestroyAfter(uint64_t serial, VkObjectType type, H handle, VkDeviceMemory memory = VK_NULL_HANDLE) {
    if (handle != VK_NULL_HANDLE) DestroyAfter(serial, type, reinterpret_cast<uint64_t>(handle), memory);
  }
  // The immediate context records into one command buffer that is submitted after other
  // work (one-shots) may have been: what is released while it records may be in it, and
  // waits for its submission as `serial`.
  void BeginRecording();
  void EndRecording(uint64_t serial);
  // How many objects released while it records wait for its submission.
  size_t WaitingForRecording();

 private:
  VulkanDevice() = default;
  [[nodiscard]] VkResult Init();
  // The best physical device (discrete > integrated > virtual > cpu) with Vulkan 1.3,
  // push descriptors and a graphics queue.
  [[nodiscard]] VkResult ChoosePhysicalDevice();
  // The logical device with the features the layer uses that the device has, and the
  // swapchain extension when the instance has surfaces.
  [[nodiscard]] VkResult CreateLogicalDevice(bool surfaces);
  // Destroys what the GPU has passed.
  void CollectGarbage();
  // Keeps the handle for destruction after `serial`, unless the GPU is past it already;
  // garbageMutex_ held.
  bool Keep(uint64_t serial, VkObjectType type, uint64_t handle, VkDeviceMemory memory);
  void DestroyNow(VkObjectType type, uint64_t handle, VkDeviceMemory memory);

  VkSemaphore timeline_ = VK_NULL_HANDLE;
  std::mutex queueMutex_;
  uint64_t submitted_ = 0;  // guarded by queueMutex_
  // Set before a serial that will never be signalled is published in submitted_.
  std::atomic<bool> lost_{false};

  struct Garbage {
    uint64_t serial;
    VkObjectType type;
    uint64_t handle;
    VkDeviceMemory memory;
  };
  std::mutex garbageMutex_;
  bool recording_ = false;          // guarded by garbageMutex_
  size_t waitingForRecording_ = 0;  // guarded by garbageMutex_
  std::vector<Garbage> garbage_;
};

// Validation messages (warnings and errors) the layer has sent since the process started.
uint64_t ValidationMessagesSent();

// Prints a line to the debugger output (stderr unless a debugger sink is installed).
void DebugPrint(const char* text);

}  // namespace zr::d3d11
