/*
 * Presents finished frames to an SDL window through a Vulkan surface and a swapchain on it. Init
 * makes the surface first. Each frame then calls Acquire, RecordCopy and Present in that order.
 * Acquire rebuilds the swapchain through Rebuild and CreateSwapchain when there is none, when it
 * was marked stale, when the surface was lost or when the vsync choice changed, and then acquires
 * an image. RecordCopy blits the frame into that image and moves it to the presentation layout,
 * and Present queues it behind that image's rendered_ semaphore. Failure records what an error
 * means in stale_, surfaceLost_ or the device's lost state, so the next Acquire can repair it.
 */
#include "presenter.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "vk_toolkit.h"

namespace zr::d3d11 {
namespace {

// A linear search by exact name, used to keep only the extensions the loader reports.
bool HasInstanceExtension(const std::vector<VkExtensionProperties>& all, const char* name) {
  for (const auto& e : all)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// The surface's formats and present modes.
VkResult SurfaceChoices(VkPhysicalDevice physical, VkSurfaceKHR surface, std::vector<VkSurfaceFormatKHR>* formats,
                        std::vector<VkPresentModeKHR>* modes) {
  // Each list is read in two calls: first the count, then the vector is sized and filled.
  uint32_t n = 0;
  VkResult r = vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &n, nullptr);
  if (r == VK_SUCCESS) {
    formats->resize(n);
    r = vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &n, formats->data());
    // Resizing again keeps only the entries actually written, since the second call may report
    // fewer.
    formats->resize(n);
  }
  // VK_INCOMPLETE is a positive code, so the present modes are still read after it. The caller
  // fails only on negative results.
  if (r >= VK_SUCCESS) r = vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &n, nullptr);
  if (r == VK_SUCCESS) {
    modes->resize(n);
    r = vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &n, modes->data());
    modes->resize(n);
  }
  return r;
}

}  // namespace

void Presenter::AppendInstanceExtensions(std::vector<const char*>* names) {
  // Without SDL's video subsystem there is no display, so nothing is appended.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  unsigned count = 0;
  // With a null window SDL reports the extensions of its current video driver. The count is asked
  // for first, then the names.
  if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) return;
  std::vector<const char*> wanted(count);
  if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, wanted.data())) return;
  wanted.resize(count);
  // If SDL already listed VK_KHR_surface, the duplicate check below skips the second copy, because
  // each pushed name joins `names`.
  wanted.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
  uint32_t n = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS) return;
  std::vector<VkExtensionProperties> available(n);
  // VK_INCOMPLETE is accepted here; only negative results abort.
  if (vkEnumerateInstanceExtensionProperties(nullptr, &n, available.data()) < VK_SUCCESS) return;
  available.resize(n);
  for (const char* name : wanted) {
    // A name already present, from the caller or pushed earlier in this loop, is not added twice.
    // A name the instance does not offer is left out without error.
    bool known = std::any_of(names->begin(), names->end(), [&](const char* n2) { return std::strcmp(n2, name) == 0; });
    if (!known && HasInstanceExtension(available, name)) names->push_back(name);
  }
}

Presenter::~Presenter() {
  // The swapchain is destroyed before the surface it was made on. DestroySwapchain ignores a null
  // handle.
  DestroySwapchain(swapchain_);
  for (VkSemaphore s : rendered_) vkDestroySemaphore(vk_.device, s, nullptr);
  if (surface_) vkDestroySurfaceKHR(vk_.instance, surface_, nullptr);
}

VkResult Presenter::Init() {
  // On failure the reason from SDL goes to the debugger output in DXGI's style, and the
  // incompatible-driver code is returned.
  if (MakeSurface()) return VK_SUCCESS;
  std::string line =
      std::string("DXGI ERROR: the window cannot be presented to through Vulkan (") + SDL_GetError() + ")\n";
  DebugPrint(line.c_str());
  return VK_ERROR_INCOMPATIBLE_DRIVER;
}

bool Presenter::MakeSurface() {
  VkBool32 supported = VK_FALSE;
  // No surface is attempted when the device cannot present. surface_ is reset so that a failed
  // creation leaves no handle behind.
  if (!vk_.canPresent || !SDL_Vulkan_CreateSurface(static_cast<SDL_Window*>(window_), vk_.instance, &surface_)) {
    surface_ = VK_NULL_HANDLE;
    return false;
  }
  // The surface must be presentable from the device's queue family. If it is not, or the query
  // fails, the surface is destroyed and false is returned.
  if (vkGetPhysicalDeviceSurfaceSupportKHR(vk_.physical, vk_.queueFamily, surface_, &supported) == VK_SUCCESS &&
      supported)
    return true;
  vkDestroySurfaceKHR(vk_.instance, surface_, nullptr);
  surface_ = VK_NULL_HANDLE;
  return false;
}

VkResult Presenter::Failure(const char* call, VkResult result) {
  // Only flags are set here, and the caller gets `result` unchanged. The next Acquire repairs
  // out-of-date and surface-lost results. Device loss is recorded on the device together with the
  // failing call's name.
  if (result == VK_ERROR_OUT_OF_DATE_KHR) stale_ = true;
  if (result == VK_ERROR_SURFACE_LOST_KHR) surfaceLost_ = true;
  if (result == VK_ERROR_DEVICE_LOST) vk_.MarkLost(call, result);
  return result;
}

VkResult Presenter::Rebuild(bool vsync, VkExtent2D frameExtent) {
  // The images of the swapchain being replaced may still be read by the presentation.
  vk_.WaitQueueIdle();
  // The old swapchain is kept so it can be passed as oldSwapchain, and it is destroyed afterwards
  // whatever the outcome. swapchain_ and images_ are cleared first, so any early return leaves no
  // swapchain, which Acquire turns into VK_NOT_READY.
  VkSwapchainKHR old = swapchain_;
  swapchain_ = VK_NULL_HANDLE;
  stale_ = false;
  images_.clear();
  if (surfaceLost_) {
    // A lost surface is made again from the window, once its swapchain is gone; while
    // that fails, nothing is shown and the next present tries again.
    DestroySwapchain(old);
    // The old swapchain is already destroyed, so none is handed to the new one.
    old = VK_NULL_HANDLE;
    if (surface_) vkDestroySurfaceKHR(vk_.instance, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
    if (!MakeSurface()) return VK_SUCCESS;
    surfaceLost_ = false;
  }
  const VkResult r = CreateSwapchain(vsync, frameExtent, old);
  // The old swapchain is destroyed whether creation succeeded or not; a null handle is ignored.
  DestroySwapchain(old);
  return r;
}

VkResult Presenter::CreateSwapchain(bool vsync, VkExtent2D frameExtent, VkSwapchainKHR old) {
  VkSurfaceCapabilitiesKHR caps{};
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk_.physical, surface_, &caps); r != VK_SUCCESS)
    return Failure("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
  // A currentExtent width of UINT32_MAX lets the swapchain choose its size, so the frame's size is
  // clamped into the allowed range. For example, a 1920x1080 frame with a maximum of 1600x900
  // gives 1600x900.
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == UINT32_MAX) {
    extent.width = std::clamp(frameExtent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(frameExtent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  // A zero area (a minimised window), or a surface whose images cannot be copy destinations,
  // returns success without a swapchain. Acquire then reports VK_NOT_READY.
  if (extent.width == 0 || extent.height == 0 || !(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
    return VK_SUCCESS;
  std::vector<VkSurfaceFormatKHR> formats;
  std::vector<VkPresentModeKHR> modes;
  if (VkResult r = SurfaceChoices(vk_.physical, surface_, &formats, &modes); r < VK_SUCCESS)
    return Failure("vkGetPhysicalDeviceSurfaceFormatsKHR", r);
  if (formats.empty()) return VK_ERROR_FORMAT_NOT_SUPPORTED;
  // The first format offered is the default. The loop then takes the last 8-bit UNORM BGRA or RGBA
  // entry in the list, if there is one.
  VkSurfaceFormatKHR format = formats[0];
  for (const auto& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) format = f;
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;  // always offered: waits for the vertical blank
  // Both candidates are checked in order and a later match overwrites an earlier one, so IMMEDIATE
  // wins over MAILBOX when both are offered. With neither offered, FIFO stays.
  if (!vsync) {
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
      if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) mode = wanted;
  }

  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = surface_;
  // The image count is one more than the minimum, capped by the maximum unless the maximum is 0
  // (no limit). A minimum of 2 with a maximum of 3 gives 3; a minimum of 3 with a maximum of 3
  // gives 3.
  ci.minImageCount = caps.minImageCount + 1;
  if (caps.maxImageCount != 0) ci.minImageCount = std::min(ci.minImageCount, caps.maxImageCount);
  ci.imageFormat = format.format;
  ci.imageColorSpace = format.colorSpace;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // When opaque is unsupported, x & (~x + 1) keeps only the lowest supported bit: flags 0b1100
  // give 0b0100.
  if (!(caps.supportedCompositeAlpha & ci.compositeAlpha))
    ci.compositeAlpha =
        static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha & (~caps.supportedCompositeAlpha + 1));
  ci.presentMode = mode;
  ci.clipped = VK_TRUE;
  // The old swapchain is handed over here, and the caller destroys it afterwards.
  ci.oldSwapchain = old;
  VkSwapchainKHR made = VK_NULL_HANDLE;
  if (VkResult r = vkCreateSwapchainKHR(vk_.device, &ci, nullptr, &made); r != VK_SUCCESS)
    return Failure("vkCreateSwapchainKHR", r);
  uint32_t n = 0;
  std::vector<VkImage> images;
  VkResult r = vkGetSwapchainImagesKHR(vk_.device, made, &n, nullptr);
  if (r == VK_SUCCESS) {
    images.resize(n);
    r = vkGetSwapchainImagesKHR(vk_.device, made, &n, images.data());
    images.resize(n);
  }
  VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  // rendered_ only grows, with one semaphore per image index, and it is reused across rebuilds. If
  // a later swapchain has fewer images, the extra semaphores wait unused until the destructor.
  while (r == VK_SUCCESS && rendered_.size() < n) {
    VkSemaphore semaphore = VK_NULL_HANDLE;
    r = vkCreateSemaphore(vk_.device, &sci, nullptr, &semaphore);
    if (r == VK_SUCCESS) rendered_.push_back(semaphore);
  }
  // On any failure the new swapchain is destroyed and swapchain_ stays null. Semaphores already
  // made stay in rendered_.
  if (r != VK_SUCCESS) {
    DestroySwapchain(made);
    return Failure("vkGetSwapchainImagesKHR", r);
  }
  // State is committed only here, so extent_ and vsync_ always describe the last swapchain
  // actually made.
  swapchain_ = made;
  images_ = std::move(images);
  extent_ = extent;
  vsync_ = vsync;
  return VK_SUCCESS;
}

void Presenter::DestroySwapchain(VkSwapchainKHR swapchain) {
  if (swapchain) vkDestroySwapchainKHR(vk_.device, swapchain, nullptr);
}

VkResult Presenter::Acquire(bool vsync, VkExtent2D frameExtent, VkSemaphore acquired, uint32_t* index) {
  // Starting from OUT_OF_DATE makes the loop run at least once. It runs at most twice, so an image
  // refused even after a rebuild comes back as an error instead of being retried without end.
  VkResult r = VK_ERROR_OUT_OF_DATE_KHR;
  // A swapchain that no longer fits the window is rebuilt (a lost surface made again)
  // and the image asked for again.
  for (int attempt = 0; attempt < 2 && (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_ERROR_SURFACE_LOST_KHR); ++attempt) {
    // A changed vsync choice also forces a rebuild, because the present mode is fixed when the
    // swapchain is created.
    if (!swapchain_ || stale_ || surfaceLost_ || vsync_ != vsync) {
      const VkResult built = Rebuild(vsync, frameExtent);
      // Out-of-date and surface-lost results from the rebuild fall through to the swapchain_ check
      // below.
      if (built != VK_SUCCESS && built != VK_ERROR_OUT_OF_DATE_KHR && built != VK_ERROR_SURFACE_LOST_KHR) return built;
    }
    // Rebuild can leave no swapchain (zero area, or a surface that cannot be made again), and then
    // nothing can be acquired now.
    if (!swapchain_) return VK_NOT_READY;
    // There is no timeout and no fence; `acquired` is signalled when the image is ready.
    r = vkAcquireNextImageKHR(vk_.device, swapchain_, UINT64_MAX, acquired, VK_NULL_HANDLE, index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) stale_ = true;
    if (r == VK_ERROR_SURFACE_LOST_KHR) surfaceLost_ = true;
  }
  // A suboptimal image is still usable; it is returned, and the swapchain is rebuilt on the next
  // Acquire.
  if (r == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
    return VK_SUCCESS;
  }
  // A result still out of date after both attempts sets the flags again through Failure, which
  // also marks a lost device.
  return r == VK_SUCCESS ? r : Failure("vkAcquireNextImageKHR", r);
}

void Presenter::RecordCopy(VkCommandBuffer cb, VkImage frame, VkExtent2D frameExtent, uint32_t index) {
  // `index` must come from the last successful Acquire, because images_ belongs to the current
  // swapchain.
  const VkImage target = images_[index];
  const VkImageSubresourceRange color{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // The transition starts from UNDEFINED, which discards the old contents; the blit below covers
  // the whole image anyway.
  const ImageTransition toTransfer{target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, color};
  Barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
          &toTransfer);
  // Stretched to the window's extent, as a DXGI window swap chain does.
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // srcOffsets[0] and dstOffsets[0] stay zero, so the whole frame maps onto the whole image.
  blit.srcOffsets[1] = {static_cast<int32_t>(frameExtent.width), static_cast<int32_t>(frameExtent.height), 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[1] = {static_cast<int32_t>(extent_.width), static_cast<int32_t>(extent_.height), 1};
  // A one-to-one copy uses nearest filtering and stretching uses linear, so a 1280x720 frame
  // copied into a 1920x1080 swapchain is filtered.
  const bool sameSize = extent_.width == frameExtent.width && extent_.height == frameExtent.height;
  vkCmdBlitImage(cb, frame, VK_IMAGE_LAYOUT_GENERAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                 sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
  const ImageTransition toPresent{target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, color};
  // There is no destination access; the present waits on the image's rendered_ semaphore instead.
  Barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
          &toPresent);
}

VkResult Presenter::Present(uint32_t index) {
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  // The present waits on the semaphore that rendering into this image signals, the same one
  // Rendered(index) returns.
  pi.pWaitSemaphores = &rendered_[index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &index;
  const VkResult r = vk_.Present(pi);
  // The frame counts as shown, as DXGI counts a frame the window was resized under.
  if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) {
    stale_ = true;
    return VK_SUCCESS;
  }
  // Surface loss and device loss go through Failure so that the next Acquire can react to them.
  return r == VK_SUCCESS ? r : Failure("vkQueuePresentKHR", r);
}

}  // namespace zr::d3d11
