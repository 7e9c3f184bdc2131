// Released resources are given back as soon as the GPU is past every submission that
// could use them, whether or not anything waits: many create-and-release cycles keep
// resident memory flat, with a Flush after each cycle and without, and a program that
// submits faster than the GPU runs cannot run ahead of it without bound. Buffers whose
// contents stay in the upload ring hold only a bounded part of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "d3d11test.h"

#ifdef __SANITIZE_ADDRESS__
// The address checker keeps freed memory in quarantine (256 MB of it) to catch uses
// after free; this is about the memory the layer itself keeps.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }
#endif

namespace {

constexpr int kCycles = 100000;
constexpr int kWarmUp = 2000;
constexpr size_t kSlack = 8u << 20, kMappedSlack = 64u << 20;

// The process's memory in bytes: all it has mapped, touched or not (as most of an
// upload-ring chunk is), and what of that is resident.
struct Memory {
  size_t mapped = 0, resident = 0;
};
Memory MemoryNow() {
  std::ifstream statm("/proc/self/statm");
  Memory m;
  statm >> m.mapped >> m.resident;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return {m.mapped * page, m.resident * page};
}

enum class Made {
  kTexture,         // initial data copied in by a submission of its own
  kBuffer,          // a default buffer: the same
  kDynamicBuffer,   // host-visible: no GPU work at all
  kUpdatedTexture,  // then updated by the immediate context, which keeps recording
  kUpdatedBuffer    // a default buffer updated whole, into the upload ring (flushed only:
                    // unflushed, each waits for the submission its update is in)
};

struct Case {
  const char* name;
  Made made;
  bool flush;
};

// Test listings name a case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReclaimTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReclaimTest, ResidentMemoryStaysFlat) {
  // The validation layer keeps a record of every handle ever made; this is about the
  // layer's own memory.
  setenv("ZR_VULKAN_VALIDATION", "0", 1);
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                              device.Put(), nullptr, context.Put()),
            S_OK);
  const Case& c = GetParam();
  std::vector<uint32_t> texels(16 * 16, kGreen);
  const D3D11_SUBRESOURCE_DATA init{texels.data(), 16 * 4, 0};
  const D3D11_TEXTURE2D_DESC td{
      16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const bool dynamic = c.made == Made::kDynamicBuffer;
  const D3D11_BUFFER_DESC bd{1024,
                             dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT,
                             D3D11_BIND_VERTEX_BUFFER,
                             dynamic ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u,
                             0,
                             0};

  auto cycle = [&] {
    if (c.made == Made::kBuffer || c.made == Made::kDynamicBuffer || c.made == Made::kUpdatedBuffer) {
      Com<ID3D11Buffer> buffer;
      ASSERT_EQ(device->CreateBuffer(&bd, &init, buffer.Put()), S_OK);
      if (c.made == Made::kUpdatedBuffer) context->UpdateSubresource(buffer.Get(), 0, nullptr, texels.data(), 0, 0);
    } else {
      Com<ID3D11Texture2D> texture;
      ASSERT_EQ(device->CreateTexture2D(&td, &init, texture.Put()), S_OK);
      if (c.made == Made::kUpdatedTexture) context->UpdateSubresource(texture.Get(), 0, nullptr, texels.data(), 64, 0);
    }
    if (c.flush) context->Flush();
  };

  for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
  const Memory warm = MemoryNow();
  for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
  const Memory end = MemoryNow();
  EXPECT_LT(end.resident, warm.resident + kSlack) << "resident memory grew from " << warm.resident << " to "
                                                  << end.resident << " bytes over " << kCycles << " cycles";
  // Upload memory waiting for submissions the GPU has not reached is mostly untouched,
  // so only the mapped size shows a program running ahead of the GPU without bound.
  EXPECT_LT(end.mapped, warm.mapped + kMappedSlack)
      << "mapped memory grew from " << warm.mapped << " to " << end.mapped << " bytes over " << kCycles << " cycles";
}

INSTANTIATE_TEST_SUITE_P(Cycles, ReclaimTest,
                         testing::Values(Case{"Texture", Made::kTexture, false},
                                         Case{"TextureFlushed", Made::kTexture, true},
                                         Case{"Buffer", Made::kBuffer, false},
                                         Case{"BufferFlushed", Made::kBuffer, true},
                                         Case{"DynamicBuffer", Made::kDynamicBuffer, false},
                                         Case{"DynamicBufferFlushed", Made::kDynamicBuffer, true},
                                         Case{"UpdatedTexture", Made::kUpdatedTexture, false},
                                         Case{"UpdatedTextureFlushed", Made::kUpdatedTexture, true},
                                         Case{"UpdatedBufferFlushed", Made::kUpdatedBuffer, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class Ring : public D3D11Test {};

// Each buffer is updated whole once, in a submission of its own, and kept: without a
// bound every one would hold a chunk of the ring (4 MB) for good.
TEST_F(Ring, BuffersRenamedOnceAndKeptHoldABoundedPart) {
  constexpr UINT kBuffers = 256, kWords = 256;
  constexpr size_t kBound = 256u << 20;
  auto contents = [](UINT i) { return std::vector<uint32_t>(kWords, 0x01000000u * i + i); };
  auto bytes = [](const std::vector<uint32_t>& words) {
    const auto* p = reinterpret_cast<const uint8_t*>(words.data());
    return std::vector<uint8_t>(p, p + words.size() * 4);
  };
  std::vector<Com<ID3D11Buffer>> buffers;
  const size_t before = MemoryNow().mapped;
  for (UINT i = 0; i < kBuffers; ++i) {
    buffers.push_back(MakeBuffer(D3D11_BIND_VERTEX_BUFFER, nullptr, kWords * 4));
    const auto words = contents(i);
    context->UpdateSubresource(buffers.back().Get(), 0, nullptr, words.data(), 0, 0);
    ASSERT_EQ(ReadBuffer(buffers.back().Get()), bytes(words)) << i;  // submits and waits
  }
  const size_t after = MemoryNow().mapped;
  EXPECT_LT(after, before + kBound) << "mapped memory grew from " << before << " to " << after << " bytes";
  for (UINT i = 0; i < kBuffers; ++i) EXPECT_EQ(ReadBuffer(buffers[i].Get()), bytes(contents(i))) << i;
}

}  // namespace
