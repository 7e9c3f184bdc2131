// The floor: the demonstration frame written directly against Vulkan, with the SPIR-V,
// texture, geometry and constant data the engine uses, and nothing else. It renders the
// frame the shortest way Vulkan allows: one render pass whose load operations clear the
// multisampled targets, whose contents are not stored, and which resolves into the
// presented image itself; one command buffer and one submission per frame, and a wait
// only for the frame two back.
//
// Behaviours can be added one at a time, each doing what the Direct3D 11 stand-in does
// for the same frame, so that each can be timed on its own.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/constantvertex.h"
#include "engine/engine.h"
#include "scene/vertex.h"
#include "view/lights.h"

struct SDL_Window;

// Everything one demonstration frame draws, as the engine hands it to the device.
struct FloorScene {
  // The scene's vertex and index buffers, primitives one after another.
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  PrimitiveDraw sky{};
  PrimitiveDraw cube{};
  ConstantVertex skyConstants{};
  ConstantVertex cubeConstants{};
  // The debug lines' constants: identity world matrices, the camera's matrices.
  ConstantVertex lineConstants{};
  ConstantLights lights{};
  // The three line lists in drawing order: the sky's axes, the cube instances' axes and
  // the frustum outline.
  std::vector<Vertex> lines[3];
  // The SPIR-V modules (entry point "VS" or "PS") and the sky cube map file.
  std::vector<uint32_t> vertexShader, skyShader, lightShader, lineShader;
  std::string skyTexture;
  uint32_t width = 1280;
  uint32_t height = 720;
  uint32_t samples = 4;
};

// What the stand-in does beyond the floor, each on its own.
enum FloorBehaviour : uint32_t {
  // The colour target is cleared by vkCmdClearColorImage before the pass and loaded.
  kClearBeforePass = 1u << 0,
  // The multisampled colour and depth are loaded at the start of the pass and stored at
  // its end (the depth is not cleared: it keeps the last frame's).
  kLoadAndStoreTargets = 1u << 1,
  // The colour is resolved by vkCmdResolveImage after the pass into a front image, and
  // (on a window) the front image is blitted into the swapchain image.
  kResolveAfterPass = 1u << 2,
  // The resolve (and blit) go in a second command buffer and submission.
  kSeparatePresentSubmission = 1u << 3,
  // Four whole-buffer copies after the pass (12992, 12016, 49152 and 49152 bytes), each
  // followed by a full memory barrier.
  kBufferCopiesAfterPass = 1u << 4,
  // Two 49152-byte vertex buffers made (own memory, mapped, filled) and released per frame.
  kBuffersPerFrame = 1u << 5,
  // A full memory barrier after the clear before the pass, after the pass and around
  // the resolve, in place of the image barriers alone.
  kFullBarriers = 1u << 6,
  kAllStandInBehaviours = (1u << 7) - 1,
};

class Floor {
 public:
  // Renders `scene` to `window` (an SDL window made with SDL_WINDOW_VULKAN), or to an
  // offscreen image when it is null. Throws std::runtime_error naming the failed call.
  Floor(const FloorScene& scene, SDL_Window* window, uint32_t behaviours);
  ~Floor();
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  // Records, submits and presents one frame.
  void RenderFrame();
  // Waits until every frame submitted has been rendered and presented.
  void Finish();
  // The last frame's picture as rows of RGBA8 texels (offscreen only; waits).
  std::vector<uint8_t> ReadPicture();
  // Validation messages reported for this floor's instance (ZR_VULKAN_VALIDATION=1).
  uint64_t ValidationMessages() const { return validationMessages_; }

  static constexpr uint32_t kFramesInFlight = 2;

 private:
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };
  struct Frame {
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkCommandBuffer presentCb = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    VkSemaphore rendered = VK_NULL_HANDLE;  // between the two submissions
    VkBuffer perFrame[2] = {};
    VkDeviceMemory perFrameMemory[2] = {};
  };

  void CreateDevice(SDL_Window* window);
  void CreateSwapchain();
  void CreateTargets();
  void CreatePipelines();
  void CreateBuffers();
  void LoadSkyTexture();
  Image MakeImage(VkExtent2D extent, VkFormat format, VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect, uint32_t mips = 1, uint32_t layers = 1, VkImageCreateFlags flags = 0);
  void DestroyImage(Image& image);
  VkDeviceMemory Allocate(const VkMemoryRequirements& req);
  VkBuffer MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkDeviceMemory* memory, void** mapped);
  VkShaderModule MakeModule(const std::vector<uint32_t>& words);
  VkPipeline MakePipeline(VkShaderModule vs, VkShaderModule ps, VkPrimitiveTopology topology);
  void RunOnce(void (*record)(VkCommandBuffer, void*), void* context);
  // Writes the frame's constants and lines into the frame's part of the ring; returns the
  // offsets of the three constant blocks, the lights and the three line lists.
  void WriteFrameData(uint32_t slot, VkDeviceSize offsets[7]);
  void RecordFrame(Frame& frame, uint32_t slot, VkImage target, VkImageView targetView, bool presented);
  void RecordDraws(VkCommandBuffer cb, const VkDeviceSize offsets[7]);
  void MakePerFrameBuffers(Frame& frame);
  void ReleasePerFrameBuffers(Frame& frame);

  FloorScene scene_;
  uint32_t behaviours_;
  uint64_t validationMessages_ = 0;

  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties_{};
  VkPhysicalDeviceMemoryProperties memoryProperties_{};
  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t queueFamily_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;

  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkFormat colorFormat_ = VK_FORMAT_R8G8B8A8_UNORM;
  std::vector<VkImage> swapchainImages_;
  std::vector<VkImageView> swapchainViews_;
  std::vector<VkSemaphore> presentReady_;  // one per swapchain image

  VkFormat depthFormat_ = VK_FORMAT_D24_UNORM_S8_UINT;
  Image color_;    // multisampled
  Image depth_;    // multisampled, with stencil
  Image picture_;  // offscreen: the presented image; on a window: the front image the
                   // resolve goes to when it follows the pass
  Image sky_;
  VkSampler sampler_ = VK_NULL_HANDLE;

  VkBuffer geometry_ = VK_NULL_HANDLE;  // vertices then indices
  VkDeviceMemory geometryMemory_ = VK_NULL_HANDLE;
  VkDeviceSize indexOffset_ = 0;
  VkBuffer ring_ = VK_NULL_HANDLE;  // per frame in flight: constants, lights, lines
  VkDeviceMemory ringMemory_ = VK_NULL_HANDLE;
  uint8_t* ringData_ = nullptr;
  VkDeviceSize ringSlotSize_ = 0;
  VkBuffer copyTargets_[4] = {};  // what kBufferCopiesAfterPass copies into
  VkDeviceMemory copyTargetMemory_[4] = {};

  VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
  VkDescriptorSet set_ = VK_NULL_HANDLE;
  VkPipeline skyPipeline_ = VK_NULL_HANDLE;
  VkPipeline cubePipeline_ = VK_NULL_HANDLE;
  VkPipeline linePipeline_ = VK_NULL_HANDLE;

  Frame frames_[kFramesInFlight];
  uint64_t frameCount_ = 0;
};

// The demonstration frame's scene as the engine of `demo` draws it at its current
// camera: the same primitives, constants, lights and lines, and the SPIR-V of the same
// shader files compiled by the project's compiler in the current directory.
class DemoScene;
FloorScene SceneOfDemo(DemoScene& demo, uint32_t width, uint32_t height);
