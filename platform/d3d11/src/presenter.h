// The presenter: a window's Vulkan surface (made through SDL) and the Vulkan swapchain
// on it. It acquires an image, records a finished frame's copy into it and presents it.
// A swapchain that no longer fits the window is rebuilt, and a lost surface made again
// from the window, when an image is next acquired. Results are Vulkan's; what they mean
// to a DXGI swap chain is decided there.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "vk_device.h"

namespace zr::d3d11 {

class Presenter {
 public:
  // The instance extensions a surface for a display window needs, appended to `names`
  // (VK_KHR_surface and what the display's video driver asks for), when a display is
  // open; nothing for headless processes.
  static void AppendInstanceExtensions(std::vector<const char*>* names);

  // `window` is the SDL window.
  Presenter(VulkanDevice& vk, void* window) : vk_(vk), window_(window) {}
  // The GPU must be done with the swapchain's images (the queue idle).
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Makes the surface; a failure (said on the debugger output) when the window cannot
  // be presented to.
  [[nodiscard]] VkResult Init();
  // Acquires the next image for a frame presented with or without waiting for the
  // vertical blank, signalling `acquired`; `frameExtent` sizes a swapchain whose
  // surface leaves the size open. VK_NOT_READY when nothing can be shown now (the
  // window has no area, its surface cannot be made again); VK_ERROR_OUT_OF_DATE_KHR
  // or VK_ERROR_SURFACE_LOST_KHR when even a rebuilt swapchain gave no image (it is
  // rebuilt again next time); a lost device is marked lost.
  [[nodiscard]] VkResult Acquire(bool vsync, VkExtent2D frameExtent, VkSemaphore acquired, uint32_t* index);
  // Records the copy of `frame` (in the general layout) into image `index`, stretched to
  // the swapchain's extent, and its move to the presentation layout.
  void RecordCopy(VkCommandBuffer cb, VkImage frame, VkExtent2D frameExtent, uint32_t index);
  // The semaphore the rendering into image `index` signals and its present waits on.
  VkSemaphore Rendered(uint32_t index) const { return rendered_[index]; }
  // Presents image `index`; a swapchain found no longer fitting counts as shown and is
  // rebuilt at the next acquisition.
  [[nodiscard]] VkResult Present(uint32_t index);
  // Rebuilds the swapchain at the next acquisition.
  void Invalidate() { stale_ = true; }

 private:
  bool MakeSurface();
  // (Re)creates the swapchain at the surface's current extent; leaves none while the
  // window has no area (minimised) or its lost surface cannot be made again.
  [[nodiscard]] VkResult Rebuild(bool vsync, VkExtent2D frameExtent);
  [[nodiscard]] VkResult CreateSwapchain(bool vsync, VkExtent2D frameExtent, VkSwapchainKHR old);
  void DestroySwapchain(VkSwapchainKHR swapchain);
  // Notes what a failed surface call means: a swapchain to rebuild, a surface to make
  // again, a lost device; returns `result`.
  [[nodiscard]] VkResult Failure(const char* call, VkResult result);

  VulkanDevice& vk_;
  void* window_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkExtent2D extent_{};
  bool vsync_ = false;
  bool stale_ = false;
  bool surfaceLost_ = false;
  std::vector<VkImage> images_;
  std::vector<VkSemaphore> rendered_;  // one per image
};

}  // namespace zr::d3d11
