#include "swapchain.h"

#include <zr_d3d11.h>
#include <zr_win32.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "context.h"
#include "device.h"
#include "executor.h"
#include "vk_toolkit.h"

namespace zr::d3d11 {
namespace {

constexpr UINT kMaxBuffers = 16;
constexpr UINT kMaxSyncInterval = 4;
// Every DXGI_SWAP_CHAIN_FLAG, up to the last one defined.
constexpr UINT kKnownFlags = (DXGI_SWAP_CHAIN_FLAG_RESTRICTED_TO_ALL_HOLOGRAPHIC_DISPLAYS << 1) - 1;
constexpr std::chrono::microseconds kRefreshPeriod{16667};  // 60 Hz

bool IsFlipModel(uint32_t effect) {
  return effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || effect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
}

// The formats a swap chain's buffers may have.
bool IsBufferFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return true;
    default:
      return false;
  }
}

// What DXGI accepts in a swap chain's description: its enumerations in range, known
// flags, and for the flip model two buffers or more, one sample and no sRGB format.
bool ValidDescription(const DXGI_SWAP_CHAIN_DESC& desc) {
  const DXGI_MODE_DESC& mode = desc.BufferDesc;
  if (!IsBufferFormat(mode.Format) || EnumBits(mode.ScanlineOrdering) > DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST ||
      EnumBits(mode.Scaling) > DXGI_MODE_SCALING_STRETCHED)
    return false;
  if (desc.BufferCount == 0 || desc.BufferCount > kMaxBuffers || desc.SampleDesc.Count == 0 ||
      desc.SampleDesc.Quality != 0 || (desc.Flags & ~kKnownFlags) ||
      (desc.BufferUsage & ~(DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_BACK_BUFFER |
                            DXGI_USAGE_DISCARD_ON_PRESENT)))
    return false;
  const uint32_t effect = EnumBits(desc.SwapEffect);
  if (!IsFlipModel(effect)) return effect <= DXGI_SWAP_EFFECT_SEQUENTIAL;
  const bool srgb = mode.Format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB || mode.Format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
  return desc.BufferCount >= 2 && desc.SampleDesc.Count == 1 && !srgb;
}

// What a presenter's result is to Present: a frame that could not be shown (no area,
// a swapchain or surface to make again) is occluded, never a failure.
HRESULT PresentStatus(VkResult result) {
  switch (result) {
    case VK_NOT_READY:
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_ERROR_SURFACE_LOST_KHR:
      return DXGI_STATUS_OCCLUDED;
    default:
      return ResultOf(result);
  }
}

// The client area of `window` (none for a minimised one).
VkExtent2D ClientExtent(HWND window) {
  RECT r{};
  if (!GetClientRect(window, &r)) return {0, 0};
  return {static_cast<uint32_t>(std::max<LONG>(0, r.right - r.left)),
          static_cast<uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

}  // namespace

HRESULT SwapChain::Create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, SwapChain** out) {
  *out = nullptr;
  if (!IsWindow(desc.OutputWindow) || !ValidDescription(desc)) return DXGI_ERROR_INVALID_CALL;
  SwapChain* s = new SwapChain(device);
  HRESULT hr = s->Init(desc);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *out = s;
  return S_OK;
}

HRESULT SwapChain::Init(const DXGI_SWAP_CHAIN_DESC& desc) {
  VulkanDevice& vk = OwnerDevice()->Vk();
  desc_ = desc;
  desc_.BufferUsage |= DXGI_USAGE_BACK_BUFFER;
  VkExtent2D client = ClientExtent(desc.OutputWindow);
  if (desc_.BufferDesc.Width == 0) desc_.BufferDesc.Width = std::max(1u, client.width);
  if (desc_.BufferDesc.Height == 0) desc_.BufferDesc.Height = std::max(1u, client.height);

  if (HRESULT hr = ResultOf(CreateFrames()); FAILED(hr)) return hr;
  if (void* window = zr::win32::NativeWindow(desc.OutputWindow)) {
    presenter_ = std::make_unique<Presenter>(vk, window);
    if (HRESULT hr = ResultOf(presenter_->Init()); FAILED(hr)) return hr;
  }
  HRESULT hr = CreateBuffers(desc_);
  if (FAILED(hr)) return hr;
  // A swap chain made for a window switches it to full screen and back on Alt+Enter.
  zr::win32::AssociateAltEnter(desc_.OutputWindow, true);
  altEnter_ = true;
  return S_OK;
}

VkResult SwapChain::CreateFrames() {
  VulkanDevice& vk = OwnerDevice()->Vk();
  VkResult r = VK_SUCCESS;
  for (Frame& f : frames_) {
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (r == VK_SUCCESS && (r = vkCreateSemaphore(vk.device, &sci, nullptr, &f.acquired)) != VK_SUCCESS)
      f.acquired = VK_NULL_HANDLE;
  }
  return r;
}

SwapChain::~SwapChain() {
  if (altEnter_) zr::win32::AssociateAltEnter(desc_.OutputWindow, false);
  VulkanDevice& vk = OwnerDevice()->Vk();
  vk.WaitQueueIdle();
  if (backBuffer_) backBuffer_->ReleasePrivate();
  DestroyFrontImage();
  presenter_.reset();
  for (Frame& f : frames_)
    if (f.acquired) vkDestroySemaphore(vk.device, f.acquired, nullptr);
}

HRESULT SwapChain::CreateBuffers(const DXGI_SWAP_CHAIN_DESC& desc) {
  Device* device = OwnerDevice();
  VulkanDevice& vk = device->Vk();
  D3D11_TEXTURE2D_DESC td{};
  td.Width = desc.BufferDesc.Width;
  td.Height = desc.BufferDesc.Height;
  td.MipLevels = 1;
  td.ArraySize = 1;
  td.Format = desc.BufferDesc.Format;
  td.SampleDesc = desc.SampleDesc;
  td.Usage = D3D11_USAGE_DEFAULT;
  td.BindFlags = ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) ? D3D11_BIND_RENDER_TARGET : 0) |
                 ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) ? D3D11_BIND_SHADER_RESOURCE : 0);
  Texture2D* back = nullptr;
  HRESULT hr = Texture2D::Create(device, td, nullptr, &back);
  if (FAILED(hr)) return hr;

  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = back->info.vk;
  ici.extent = {td.Width, td.Height, 1};
  ici.mipLevels = 1;
  ici.arrayLayers = 1;
  ici.samples = VK_SAMPLE_COUNT_1_BIT;
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  ici.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage front = VK_NULL_HANDLE;
  GpuMemory frontMemory;
  VkResult r = CreateImage(vk, ici, &front, &frontMemory);
  if (r == VK_SUCCESS) {
    r = SubmitOnce(vk, [&](VkCommandBuffer cb) {
      const ImageTransition toGeneral{
          front, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
      Barrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
              VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, &toGeneral);
    });
  }
  hr = ResultOf(r);
  if (FAILED(hr)) {
    // The GPU may still use the image when the submission was made.
    vk.DestroyLater(VK_OBJECT_TYPE_IMAGE, front, frontMemory.memory);
    back->Release();
    return hr;
  }

  // The swap chain's own reference is a private one: the application's count starts
  // at zero and GetBuffer adds to it.
  back->AddRefPrivate();
  back->ReleasePublic();
  if (backBuffer_) backBuffer_->ReleasePrivate();
  backBuffer_ = back;
  DestroyFrontImage();
  front_ = front;
  frontMemory_ = frontMemory;
  desc_ = desc;
  return S_OK;
}

void SwapChain::DestroyFrontImage() {
  if (front_) OwnerDevice()->Vk().DestroyLater(VK_OBJECT_TYPE_IMAGE, front_, frontMemory_.memory);
  front_ = VK_NULL_HANDLE;
  frontMemory_ = {};
}

HRESULT SwapChain::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDeviceSubObject) ||
      riid == __uuidof(IDXGISwapChain)) {
    AddRefPublic();
    *object = static_cast<IDXGISwapChain*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT SwapChain::GetPrivateData(REFGUID, UINT* dataSize, void*) {
  if (dataSize) *dataSize = 0;
  return DXGI_ERROR_NOT_FOUND;
}

HRESULT SwapChain::GetParent(REFIID, void** parent) {
  if (!parent) return DXGI_ERROR_INVALID_CALL;
  *parent = nullptr;
  return E_NOINTERFACE;
}

HRESULT SwapChain::GetDevice(REFIID riid, void** device) {
  if (!device) return DXGI_ERROR_INVALID_CALL;
  return DeviceInterface(OwnerDevice())->QueryInterface(riid, device);
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
  if (!surface) return DXGI_ERROR_INVALID_CALL;
  *surface = nullptr;
  // With the discard and sequential effects only buffer 0 can be reached.
  if (buffer != 0 && !(IsFlipModel(desc_.SwapEffect) && buffer < desc_.BufferCount)) return DXGI_ERROR_INVALID_CALL;
  return backBuffer_->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
  // Only Alt+Enter switches; asking for the state the window is in does nothing.
  return (fullscreen != FALSE) == zr::win32::IsFullscreen(desc_.OutputWindow) ? S_OK
                                                                              : DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
}

HRESULT SwapChain::GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) {
  if (fullscreen) *fullscreen = zr::win32::IsFullscreen(desc_.OutputWindow) ? TRUE : FALSE;
  if (target) *target = nullptr;
  return S_OK;
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  if (!desc) return DXGI_ERROR_INVALID_CALL;
  *desc = desc_;
  return S_OK;
}

HRESULT SwapChain::ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT newFormat,
                                 UINT swapChainFlags) {
  if (bufferCount > kMaxBuffers || (newFormat != DXGI_FORMAT_UNKNOWN && !IsBufferFormat(newFormat)) ||
      (IsFlipModel(desc_.SwapEffect) && bufferCount == 1))
    return DXGI_ERROR_INVALID_CALL;
  // Every reference but the swap chain's own: the application's, a view's, a binding
  // in a context's state, a command list naming it.
  if (backBuffer_->PublicCount() != 0 || backBuffer_->PrivateCount() != 1) {
    DebugPrint(
        "DXGI ERROR: IDXGISwapChain::ResizeBuffers: the back buffer is still referenced (by the application, a view "
        "on it, a binding in a context or a command list); release every reference before resizing\n");
    return DXGI_ERROR_INVALID_CALL;
  }
  DXGI_SWAP_CHAIN_DESC next = desc_;
  if (bufferCount != 0) next.BufferCount = bufferCount;
  if (newFormat != DXGI_FORMAT_UNKNOWN) next.BufferDesc.Format = newFormat;
  // A zero size takes the client area; a minimised window has none, and the buffers
  // keep one pixel each way until it is restored.
  VkExtent2D client = ClientExtent(desc_.OutputWindow);
  next.BufferDesc.Width = std::max(1u, width != 0 ? width : client.width);
  next.BufferDesc.Height = std::max(1u, height != 0 ? height : client.height);
  next.Flags = swapChainFlags;
  HRESULT hr = CreateBuffers(next);
  if (SUCCEEDED(hr) && presenter_) presenter_->Invalidate();
  return hr;
}

HRESULT SwapChain::ResizeTarget(const DXGI_MODE_DESC* newTargetParameters) {
  return newTargetParameters ? E_NOTIMPL : DXGI_ERROR_INVALID_CALL;
}

HRESULT SwapChain::GetContainingOutput(IDXGIOutput** output) {
  if (output) *output = nullptr;
  return DXGI_ERROR_UNSUPPORTED;
}

HRESULT SwapChain::GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) {
  if (stats) *stats = {};
  return DXGI_ERROR_FRAME_STATISTICS_DISJOINT;
}

HRESULT SwapChain::GetLastPresentCount(UINT* lastPresentCount) {
  if (!lastPresentCount) return DXGI_ERROR_INVALID_CALL;
  *lastPresentCount = presentCount_;
  return S_OK;
}

bool SwapChain::RecordResolve(Executor& executor) {
  // The executor orders it after the application's rendering, and whatever comes next
  // (a copy of the front image, the next frame's rendering into the back buffer) after it.
  const VkCommandBuffer cb = executor.RecordTransfer({AccessKey(backBuffer_->image)}, {AccessKey(front_)});
  if (!cb) return false;
  const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  const VkExtent3D extent{backBuffer_->width, backBuffer_->height, 1};
  if (backBuffer_->sampleCount > 1) {
    VkImageResolve r{layers, {0, 0, 0}, layers, {0, 0, 0}, extent};
    vkCmdResolveImage(cb, backBuffer_->image, VK_IMAGE_LAYOUT_GENERAL, front_, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
  } else {
    VkImageCopy c{layers, {0, 0, 0}, layers, {0, 0, 0}, extent};
    vkCmdCopyImage(cb, backBuffer_->image, VK_IMAGE_LAYOUT_GENERAL, front_, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
  }
  return true;
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
  if (syncInterval > kMaxSyncInterval) return DXGI_ERROR_INVALID_CALL;
  VkExtent2D client = ClientExtent(desc_.OutputWindow);
  const bool occluded = client.width == 0 || client.height == 0;
  if (flags & DXGI_PRESENT_TEST) return occluded ? DXGI_STATUS_OCCLUDED : S_OK;
  // What the application recorded goes to the GPU in any case; a frame that is shown
  // goes in the same submission as its resolve and copy.
  Executor& executor = *OwnerDevice()->Immediate()->GetExecutor();
  if (occluded) {
    executor.Flush();
    return DXGI_STATUS_OCCLUDED;
  }

  VulkanDevice& vk = OwnerDevice()->Vk();
  Frame& frame = frames_[frameIndex_];
  frameIndex_ = (frameIndex_ + 1) % kFramesInFlight;
  if (!vk.Wait(frame.serial)) {
    executor.Flush();
    return DXGI_ERROR_DEVICE_REMOVED;
  }
  HRESULT hr = S_OK;
  if (presenter_) {
    hr = PresentToSurface(executor, frame, syncInterval > 0);
  } else {
    const bool recorded = RecordResolve(executor);
    frame.serial = executor.Flush();
    if (!recorded || vk.Lost()) return DXGI_ERROR_DEVICE_REMOVED;
    PaceHeadless(syncInterval);
  }
  if (SUCCEEDED(hr)) ++presentCount_;
  return hr;
}

void SwapChain::PaceHeadless(UINT syncInterval) {
  auto now = std::chrono::steady_clock::now();
  if (syncInterval > 0) {
    auto due = lastPresent_ + syncInterval * kRefreshPeriod;
    if (now < due) {
      std::this_thread::sleep_until(due);
      now = due;
    }
  }
  lastPresent_ = now;
}

HRESULT SwapChain::PresentToSurface(Executor& executor, Frame& frame, bool vsync) {
  VulkanDevice& vk = OwnerDevice()->Vk();
  const VkExtent2D extent{backBuffer_->width, backBuffer_->height};
  uint32_t index = 0;
  VkResult r = presenter_->Acquire(vsync, extent, frame.acquired, &index);
  if (r != VK_SUCCESS) {
    executor.Flush();
    return PresentStatus(r);
  }
  // The copy reads the front image; the presenter's own barriers order its image.
  const VkCommandBuffer cb =
      RecordResolve(executor) ? executor.RecordTransfer({AccessKey(front_)}, {}) : VK_NULL_HANDLE;
  if (cb) presenter_->RecordCopy(cb, front_, extent, index);
  frame.serial = executor.Flush(frame.acquired, presenter_->Rendered(index));
  // Nothing was submitted: the present would wait for ever on the rendering.
  if (!cb || vk.Lost()) return DXGI_ERROR_DEVICE_REMOVED;
  return PresentStatus(presenter_->Present(index));
}

HRESULT SwapChain::ReadFrontImage(UINT* width, UINT* height, std::vector<uint8_t>* texels) {
  VulkanDevice& vk = OwnerDevice()->Vk();
  const uint32_t w = backBuffer_->width, h = backBuffer_->height;
  const VkDeviceSize size = VkDeviceSize{w} * h * backBuffer_->info.blockBytes;
  VkBuffer buffer = VK_NULL_HANDLE;
  GpuMemory memory;
  HRESULT hr =
      ResultOf(CreateBuffer(vk, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryKind::Readback, &buffer, &memory));
  if (FAILED(hr)) return hr;
  // The texels are read on the host, so this one-shot is waited for.
  uint64_t serial = 0;
  VkResult r = SubmitOnce(
      vk,
      [&](VkCommandBuffer cb) {
        Barrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_TRANSFER_READ_BIT);
        VkBufferImageCopy c{};
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(cb, front_, VK_IMAGE_LAYOUT_GENERAL, buffer, 1, &c);
        Barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                VK_ACCESS_HOST_READ_BIT);
      },
      &serial);
  if (r == VK_SUCCESS && !vk.Wait(serial)) r = VK_ERROR_DEVICE_LOST;
  hr = ResultOf(r);
  if (SUCCEEDED(hr)) {
    const uint8_t* p = static_cast<const uint8_t*>(memory.mapped);
    texels->assign(p, p + size);
    *width = w;
    *height = h;
  }
  // Still written by the GPU when the wait failed.
  vk.DestroyAfter(serial, VK_OBJECT_TYPE_BUFFER, buffer, memory.memory);
  return hr;
}

HRESULT ReadPresentedImage(IDXGISwapChain* swapChain, UINT* width, UINT* height, std::vector<uint8_t>* texels) {
  auto* chain = dynamic_cast<SwapChain*>(swapChain);
  if (!chain || !width || !height || !texels) return E_INVALIDARG;
  return chain->ReadFrontImage(width, height, texels);
}

}  // namespace zr::d3d11

STDAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter*, D3D_DRIVER_TYPE driverType, HMODULE, UINT flags,
                                     const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
                                     const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain,
                                     ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                     ID3D11DeviceContext** immediateContext) {
  using namespace zr::d3d11;
  if (swapChain) *swapChain = nullptr;
  if (device) *device = nullptr;
  if (immediateContext) *immediateContext = nullptr;
  if (swapChain && !swapChainDesc) return E_INVALIDARG;
  ID3D11Device* made = nullptr;
  ID3D11DeviceContext* context = nullptr;
  HRESULT hr = CreateDeviceAndContext(driverType, flags, featureLevels, numFeatureLevels, sdkVersion, &made,
                                      featureLevel, immediateContext ? &context : nullptr);
  if (FAILED(hr)) return hr;
  if (swapChain) {
    SwapChain* chain = nullptr;
    hr = SwapChain::Create(static_cast<Device*>(made), *swapChainDesc, &chain);
    if (FAILED(hr)) {
      if (context) context->Release();
      made->Release();
      return hr;
    }
    *swapChain = chain;
  }
  if (immediateContext) *immediateContext = context;
  if (device)
    *device = made;
  else
    made->Release();
  return S_OK;
}
