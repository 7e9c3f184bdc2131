// D3DCompileFromFile against shader files the tests write: the container it returns,
// its reflection, the SPIR-V's validity and the failure statuses.
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <spirv-tools/libspirv.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file_faults.h"
#include "shader_container.h"

namespace fs = std::filesystem;
using namespace zr::d3d11;

namespace {

// Vertex shader whose constant buffer holds four World matrices picked by SV_InstanceID; the input
// semantic spelled "Normal" is expected to reflect as "NORMAL", since reflected semantic names
// come back upper-cased.
constexpr char kVertexShader[] = R"(
cbuffer PerDraw : register(b0) { float4x4 World[4]; float4x4 View; float4x4 Projection; };
struct VSIn {
  float3 Position : POSITION;
  float4 Color : COLOR;
  float2 TexCoord : TEXCOORD;
  float3 Normal : Normal;
  uint Instance : SV_InstanceID;
};
struct VSOut {
  float4 Position : SV_Position;
  float4 Color : COLOR0;
  float2 TexCoord : TEXCOORD1;
  float3 Normal : NORMAL;
};
VSOut VS(VSIn i) {
  VSOut o;
  o.Position = mul(mul(mul(float4(i.Position, 1), World[i.Instance]), View), Projection);
  o.Color = i.Color;
  o.TexCoord = i.TexCoord;
  o.Normal = i.Normal;
  return o;
}
)";

// Lights packs Directions[3] (3 × 16 = 48 bytes) plus one float, which rounds up to 64 bytes of
// whole registers. Textures sit at t0, t3 and t5 so the gaps between register numbers show in the
// bindings, and position.x keeps SV_Position a live input.
constexpr char kPixelShader[] = R"(
cbuffer PerDraw : register(b0) { float4 Tint; };
cbuffer Lights : register(b1) { float4 Directions[3]; float Strength; };
Texture2D Surface : register(t0);
TextureCube Sky : register(t3);
Texture2DArray Layers : register(t5);
SamplerState Linear : register(s0);
float4 Shade(Texture2D t, float2 uv) { return t.Sample(Linear, uv); }
float4 PS(float4 position : SV_Position, float4 color : COLOR0, float2 uv : TEXCOORD1) : SV_Target {
  return Shade(Surface, uv) * color * Tint + Directions[1] * Strength + Sky.Sample(Linear, float3(uv, 1)) +
         Layers.Sample(Linear, float3(uv, 2)) + position.x;
}
)";

// Pass-through geometry shader: it copies each of the three triangle vertices, which carry a
// position and a color.
constexpr char kGeometryShader[] = R"(
struct V { float4 Position : SV_Position; float4 Color : COLOR0; };
[maxvertexcount(3)]
void GS(triangle V input[3], inout TriangleStream<V> stream) {
  for (int i = 0; i < 3; ++i) stream.Append(input[i]);
}
)";

// Tri-domain hull shader with constant tessellation factors of 2 that returns each input control
// point unchanged.
constexpr char kHullShader[] = R"(
struct CP { float3 Position : POSITION; };
struct PatchData { float Edges[3] : SV_TessFactor; float Inside : SV_InsideTessFactor; };
PatchData Constants(InputPatch<CP, 3> patch) {
  PatchData p; p.Edges[0] = p.Edges[1] = p.Edges[2] = 2; p.Inside = 2; return p;
}
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("Constants")]
CP HS(InputPatch<CP, 3> patch, uint id : SV_OutputControlPointID) { return patch[id]; }
)";

// Domain shader that weights the three control point positions by the barycentric
// SV_DomainLocation.
constexpr char kDomainShader[] = R"(
struct CP { float3 Position : POSITION; };
struct PatchData { float Edges[3] : SV_TessFactor; float Inside : SV_InsideTessFactor; };
[domain("tri")]
float4 DS(PatchData p, float3 uvw : SV_DomainLocation, const OutputPatch<CP, 3> patch) : SV_Position {
  return float4(patch[0].Position * uvw.x + patch[1].Position * uvw.y + patch[2].Position * uvw.z, 1);
}
)";

// Compute shaders see no signatures, and without unordered access views they write nothing.
constexpr char kComputeShader[] = R"(
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {}
)";

// Covers the buffer resource kinds: a one-uint constant buffer at b2, a structured buffer at t1
// and a typed buffer at t4.
constexpr char kBufferPixelShader[] = R"(
cbuffer Params : register(b2) { uint Count; };
StructuredBuffer<float4> Input : register(t1);
Buffer<float> Weights : register(t4);
float4 PS(float4 position : SV_Position) : SV_Target {
  const uint i = (uint)position.x;
  return Input[i] * Weights[i] * Count;
}
)";

// Code points go straight into wchar_t, one per character, with no surrogate pairs. For example
// "ü" is C3 BC: C3 has one continuation byte, C3 & 0x1F = 3, and (3 << 6) | (BC & 0x3F) = 192 + 60
// = 252 = U+00FC.
std::wstring Wide(const std::string& s) {
  // The tests' paths are ASCII or UTF-8; decode the latter into code points.
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets how many continuation bytes follow: below 0x80 none, below 0xE0 one,
    // below 0xF0 two, otherwise three.
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // 0x3F >> extra keeps the payload bits of the lead byte: 0x1F for two-byte, 0x0F for
    // three-byte and 0x07 for four-byte sequences.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    // Each continuation byte adds its low six bits below those already gathered.
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(static_cast<wchar_t>(cp));
    i += 1 + extra;
  }
  return out;
}

// A null blob (no messages) gives an empty string, so tests can compare against "" to mean "no
// blob". Otherwise the text runs up to the first zero byte.
std::string BlobText(ID3DBlob* blob) {
  if (blob == nullptr) return "";
  const char* text = static_cast<const char*>(blob->GetBufferPointer());
  EXPECT_EQ(text[blob->GetBufferSize() - 1], '\0') << "message blobs are zero-terminated";
  return text;
}

// hr starts as E_FAIL so a Result that was never filled reads as a failure. bytes is a copy of the
// code blob taken before the blob is released; messages is empty when no error blob came back.
struct Result {
  HRESULT hr = E_FAIL;
  ShaderContainerView shader;
  std::string messages;
  std::vector<uint8_t> bytes;
};

// Flags default to D3DCOMPILE_DEBUG, and the second flags argument is always 0. Every blob the
// call returns is released here, so callers only see copies.
Result CompileFile(const std::wstring& path, const char* entry, const char* profile, UINT flags = D3DCOMPILE_DEBUG,
                   const D3D_SHADER_MACRO* macros = nullptr, ID3DInclude* include = nullptr) {
  Result r;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  // Arguments are passed in the order the API takes them: file, macros, include handler, entry
  // point, profile, flags, effect flags, then the code and error outs.
  r.hr = D3DCompileFromFile(path.c_str(), macros, include, entry, profile, flags, 0, &code, &errors);
  r.messages = BlobText(errors);
  if (code != nullptr) {
    const auto* p = static_cast<const uint8_t*>(code->GetBufferPointer());
    r.bytes.assign(p, p + code->GetBufferSize());
    // The parse reads the blob itself while it is still alive; a container that fails to parse
    // counts as a test failure, not as a compile error.
    EXPECT_TRUE(ParseShaderContainer(p, r.bytes.size(), &r.shader));
    code->Release();
  }
  // This enforces the rule that a code blob comes back exactly when the compile succeeds, for
  // every compile routed through this helper.
  EXPECT_EQ(SUCCEEDED(r.hr), code != nullptr) << "a code blob exactly when the compile succeeds";
  if (errors != nullptr) errors->Release();
  return r;
}

::testing::AssertionResult ValidSpirv(const std::vector<uint32_t>& words) {
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
  std::string messages;
  tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
    messages += m;
    messages += '\n';
  });
  if (tools.Validate(words)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << messages;
}

// Gives the text form of the module, so tests can search it for instructions such as OpLine and
// decorations such as RowMajor.
std::string Disassemble(const std::vector<uint32_t>& words) {
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
  std::string text;
  tools.Disassemble(words, &text, SPV_BINARY_TO_TEXT_OPTION_NONE);
  return text;
}

// Each test gets its own temporary directory, named after the test and the process id, so
// concurrent test processes and different tests never share files.
class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("zr_d3dcompiler_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    // Leftovers from an earlier run with the same name are removed first, so each test starts from
    // an empty directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The starting directory is saved because one test switches into dir_.
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    // The working directory is restored before dir_ is deleted, so later tests don't run from a
    // directory that no longer exists.
    fs::current_path(cwd_);
    fs::remove_all(dir_);
  }
  // Writes `text` to `name` (relative to the test's directory) and gives its wide path.
  std::wstring Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any compile reads it.
    std::ofstream(p, std::ios::binary) << text;
    return Wide(p.string());
  }

  fs::path dir_;
  fs::path cwd_;
};

// One expected signature row. location is kNoLocation for system values, which take no location
// slot; count is the number of components.
struct Element {
  const char* name;
  uint32_t index;
  uint32_t location;
  SystemValue systemValue;
  ComponentType type;
  uint32_t count;
};

// Elements must match in order, not merely as a set. ASSERT_EQ returns only from this helper, so a
// size mismatch still lets the calling test continue.
void ExpectSignature(const std::vector<SignatureElement>& actual, const std::vector<Element>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actual[i].semanticName, expected[i].name);
    EXPECT_EQ(actual[i].semanticIndex, expected[i].index);
    EXPECT_EQ(actual[i].location, expected[i].location);
    EXPECT_EQ(actual[i].systemValue, expected[i].systemValue);
    EXPECT_EQ(actual[i].componentType, expected[i].type);
    EXPECT_EQ(actual[i].componentCount, expected[i].count);
    // Every element must be tied to a variable in the module; id 0 would mean none.
    EXPECT_NE(actual[i].variableId, 0u);
  }
}

// User inputs take locations 0–3 in declaration order, and SV_InstanceID takes none. On the output
// side TEXCOORD1 keeps semantic index 1 but gets location 1 because it is the second non-system
// output: the location counts elements, not semantic indices.
TEST_F(CompileTest, VertexShaderSignaturesAndConstantBuffer) {
  const Result r = CompileFile(Write("VertexShader.hlsl", kVertexShader), "VS", "vs_5_0");
  ASSERT_EQ(r.hr, S_OK) << r.messages;
  // A compile with no warnings produces no message blob at all, not an empty one.
  EXPECT_EQ(r.messages, "") << "no message blob for a clean compile";
  EXPECT_EQ(r.shader.stage, ShaderStage::Vertex);
  EXPECT_EQ(r.shader.entryPoint, "VS");
  EXPECT_TRUE(ValidSpirv(r.shader.spirv));
  ExpectSignature(r.shader.inputs,
                  {
                      {"POSITION", 0, 0, SystemValue::None, ComponentType::Float, 3},
                      {"COLOR", 0, 1, SystemValue::None, ComponentType::Float, 4},
                      {"TEXCOORD", 0, 2, SystemValue::None, ComponentType::Float, 2},
                      {"NORMAL", 0, 3, SystemValue::None, ComponentType::Float, 3},
                      {"SV_INSTANCEID", 0, kNoLocation, SystemValue::InstanceID, ComponentType::UInt, 1},
                  });
  ExpectSignature(r.shader.outputs, {
                                        {"SV_POSITION", 0, kNoLocation, SystemValue::Position, ComponentType::Float, 4},
                                        {"COLOR", 0, 0, SystemValue::None, ComponentType::Float, 4},
                                        {"TEXCOORD", 1, 1, SystemValue::None, ComponentType::Float, 2},
                                        {"NORMAL", 0, 2, SystemValue::None, ComponentType::Float, 3},
                                    });
  ASSERT_EQ(r.shader.bindings.size(), 1u);
  const ResourceBindingDesc& cb = r.shader.bindings[0];
  EXPECT_EQ(cb.registerClass, RegisterClass::ConstantBuffer);
  EXPECT_EQ(cb.registerNumber, 0u);
  EXPECT_EQ(cb.kind, DescriptorKind::UniformBuffer);
  // For the vertex stage, constant buffer b0 lands on set 0, binding 0.
  EXPECT_EQ(cb.set, 0u);
  EXPECT_EQ(cb.binding, 0u);
  // Six float4x4 matrices of 64 bytes each: 6 × 64 = 384.
  EXPECT_EQ(cb.byteSize, 6u * 64) << "four world matrices, view and projection";
}

TEST_F(CompileTest, PixelShaderBindingsFollowTheScheme) {
  // Optimization is skipped, yet the bindings are still expected exactly as listed below,
  // including Surface, which is reached only through Shade's parameter.
  const Result r = CompileFile(Write("PixelShader.hlsl", kPixelShader), "PS", "ps_5_0",
                               D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION);
  ASSERT_EQ(r.hr, S_OK) << r.messages;
  EXPECT_EQ(r.shader.stage, ShaderStage::Pixel);
  EXPECT_TRUE(ValidSpirv(r.shader.spirv));
  ExpectSignature(r.shader.inputs, {
                                       {"SV_POSITION", 0, kNoLocation, SystemValue::Position, ComponentType::Float, 4},
                                       {"COLOR", 0, 0, SystemValue::None, ComponentType::Float, 4},
                                       {"TEXCOORD", 1, 1, SystemValue::None, ComponentType::Float, 2},
                                   });
  // A single SV_Target becomes a system value at location 0, so it is the one output that keeps a
  // location.
  ExpectSignature(r.shader.outputs, {{"SV_TARGET", 0, 0, SystemValue::Target, ComponentType::Float, 4}});

  struct Expected {
    RegisterClass cls;
    uint32_t reg;
    DescriptorKind kind;
    D3D_SRV_DIMENSION dimension;
    uint32_t byteSize;
  };
  // Bindings come back ordered by class (constant buffers, then samplers, then shader resources)
  // and then by register number. That is why Linear is listed before the textures even though it
  // is declared after them.
  const Expected expected[] = {
      {RegisterClass::ConstantBuffer, 0, DescriptorKind::UniformBuffer, D3D_SRV_DIMENSION_UNKNOWN, 16},
      {RegisterClass::ConstantBuffer, 1, DescriptorKind::UniformBuffer, D3D_SRV_DIMENSION_UNKNOWN, 64},
      {RegisterClass::Sampler, 0, DescriptorKind::Sampler, D3D_SRV_DIMENSION_UNKNOWN, 0},
      {RegisterClass::ShaderResource, 0, DescriptorKind::SampledImage, D3D_SRV_DIMENSION_TEXTURE2D, 0},
      {RegisterClass::ShaderResource, 3, DescriptorKind::SampledImage, D3D_SRV_DIMENSION_TEXTURECUBE, 0},
      {RegisterClass::ShaderResource, 5, DescriptorKind::SampledImage, D3D_SRV_DIMENSION_TEXTURE2DARRAY, 0},
  };
  ASSERT_EQ(r.shader.bindings.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ResourceBindingDesc& b = r.shader.bindings[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.registerClass, expected[i].cls);
    EXPECT_EQ(b.registerNumber, expected[i].reg);
    EXPECT_EQ(b.kind, expected[i].kind);
    EXPECT_EQ(b.dimension, expected[i].dimension);
    EXPECT_EQ(b.byteSize, expected[i].byteSize);
    EXPECT_EQ(b.set, kDescriptorSet);
    // Pixel-stage bindings sit at 4 × 64 plus the class base plus the register. For example, Sky
    // at t3 expects 256 + RegisterClassBase(ShaderResource) + 3.
    EXPECT_EQ(b.binding, 4 * 64 + RegisterClassBase(expected[i].cls) + expected[i].reg);
    EXPECT_EQ(b.arraySize, 1u);
  }
}

// Covers every stage at each profile it accepts. Hull and domain shaders appear only at model 5,
// which the failure cases enforce.
TEST_F(CompileTest, EveryStageAndProfileCompiles) {
  struct Case {
    const char* source;
    const char* entry;
    const char* profile;
    ShaderStage stage;
  };
  const Case cases[] = {
      {kVertexShader, "VS", "vs_4_0", ShaderStage::Vertex},
      {kVertexShader, "VS", "vs_4_1", ShaderStage::Vertex},
      {kVertexShader, "VS", "vs_5_0", ShaderStage::Vertex},
      {kHullShader, "HS", "hs_5_0", ShaderStage::Hull},
      {kDomainShader, "DS", "ds_5_0", ShaderStage::Domain},
      {kGeometryShader, "GS", "gs_4_0", ShaderStage::Geometry},
      {kGeometryShader, "GS", "gs_5_0", ShaderStage::Geometry},
      {kPixelShader, "PS", "ps_4_0", ShaderStage::Pixel},
      {kPixelShader, "PS", "ps_5_0", ShaderStage::Pixel},
      {kComputeShader, "CS", "cs_4_0", ShaderStage::Compute},
      {kComputeShader, "CS", "cs_5_0", ShaderStage::Compute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    // The file is named after the entry point, so profiles that share a shader rewrite the same
    // file before compiling it.
    const Result r = CompileFile(Write(std::string(c.entry) + ".hlsl", c.source), c.entry, c.profile);
    ASSERT_EQ(r.hr, S_OK) << r.messages;
    EXPECT_EQ(r.shader.stage, c.stage);
    EXPECT_EQ(r.shader.entryPoint, c.entry);
    EXPECT_TRUE(ValidSpirv(r.shader.spirv));
    // Whatever resources a stage declares, each binding must agree with BindingFor for that stage;
    // stages with no resources check nothing here.
    for (const ResourceBindingDesc& b : r.shader.bindings)
      EXPECT_EQ(b.binding, BindingFor(c.stage, b.registerClass, b.registerNumber));
  }
}

// A geometry shader's signature, a compute shader's empty inputs and the buffer-backed descriptor
// kinds, checked in one test.
TEST_F(CompileTest, GeometryShaderAndBufferReflection) {
  const Result gs = CompileFile(Write("GeometryShader.hlsl", kGeometryShader), "GS", "gs_5_0");
  ASSERT_EQ(gs.hr, S_OK) << gs.messages;
  // Per-vertex inputs are described per vertex, not as the arrays the stage sees.
  ExpectSignature(gs.shader.inputs, {
                                        {"SV_POSITION", 0, kNoLocation, SystemValue::Position, ComponentType::Float, 4},
                                        {"COLOR", 0, 0, SystemValue::None, ComponentType::Float, 4},
                                    });
  ExpectSignature(gs.shader.outputs,
                  {
                      {"SV_POSITION", 0, kNoLocation, SystemValue::Position, ComponentType::Float, 4},
                      {"COLOR", 0, 0, SystemValue::None, ComponentType::Float, 4},
                  });

  const Result cs = CompileFile(Write("ComputeShader.hlsl", kComputeShader), "CS", "cs_5_0");
  ASSERT_EQ(cs.hr, S_OK) << cs.messages;
  // Only inputs are checked here; the compute shader declares just SV_DispatchThreadID and is
  // expected to reflect none.
  EXPECT_TRUE(cs.shader.inputs.empty());

  const Result ps = CompileFile(Write("BufferShader.hlsl", kBufferPixelShader), "PS", "ps_5_0");
  ASSERT_EQ(ps.hr, S_OK) << ps.messages;
  EXPECT_TRUE(ValidSpirv(ps.shader.spirv));
  ASSERT_EQ(ps.shader.bindings.size(), 3u);
  EXPECT_EQ(ps.shader.bindings[0].kind, DescriptorKind::UniformBuffer);
  EXPECT_EQ(ps.shader.bindings[0].registerNumber, 2u);
  // Count is a single 4-byte uint, but the size is reported in whole 16-byte registers.
  EXPECT_EQ(ps.shader.bindings[0].byteSize, 16u) << "whole registers";
  // A StructuredBuffer is a storage buffer while still using the shader-resource register class.
  EXPECT_EQ(ps.shader.bindings[1].kind, DescriptorKind::StorageBuffer);
  EXPECT_EQ(ps.shader.bindings[1].registerClass, RegisterClass::ShaderResource);
  EXPECT_EQ(ps.shader.bindings[1].registerNumber, 1u);
  EXPECT_EQ(ps.shader.bindings[2].kind, DescriptorKind::UniformTexelBuffer);
  EXPECT_EQ(ps.shader.bindings[2].dimension, D3D_SRV_DIMENSION_BUFFER);
  // Weights at t4 in the pixel stage: 4 × 64 + kShaderResourceBase + 4.
  EXPECT_EQ(ps.shader.bindings[2].binding, 4 * 64 + kShaderResourceBase + 4);
}

TEST_F(CompileTest, FailuresGiveTheirStatusAndMessage) {
  Write("Broken.hlsl", "float4 PS() : SV_Target { return float4(1, 1, 1 }\n");
  Write("Good.hlsl", kPixelShader);
  struct Case {
    const char* what;
    std::string file;    // relative to the test's directory
    std::string source;  // written first when not empty
    const char* entry;
    const char* profile;
    UINT flags;
    HRESULT hr;
    const char* message;  // a part of the message blob, or null for no blob
  };
  // An empty file name resolves to the test directory itself, which is the "directory as file"
  // case. t30 with four elements reaches t33, past the last accepted register. The flags value 1u
  // << 30 is expected to be rejected with no message blob.
  const Case cases[] = {
      {"missing file", "Absent.hlsl", "", "PS", "ps_5_0", 0, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
      {"missing directory", "absent/Good.hlsl", "", "PS", "ps_5_0", 0, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
       nullptr},
      {"directory as file", "", "", "PS", "ps_5_0", 0, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr},
      {"syntax error", "Broken.hlsl", "", "PS", "ps_5_0", 0, E_FAIL, "Broken.hlsl:1"},
      {"wrong entry point", "Good.hlsl", "", "main", "ps_5_0", 0, E_FAIL, "main"},
      {"unknown stage", "Good.hlsl", "", "PS", "xs_5_0", 0, E_INVALIDARG, "xs_5_0"},
      {"unknown model", "Good.hlsl", "", "PS", "ps_6_0", 0, E_INVALIDARG, "ps_6_0"},
      {"hull shader before model 5", "Good.hlsl", "", "PS", "hs_4_0", 0, E_INVALIDARG, "hs_4_0"},
      {"malformed profile", "Good.hlsl", "", "PS", "ps5_0", 0, E_INVALIDARG, "ps5_0"},
      {"unknown flag", "Good.hlsl", "", "PS", "ps_5_0", 1u << 30, E_INVALIDARG, nullptr},
      {"constant buffer b14", "B14.hlsl",
       "cbuffer C : register(b14) { float4 v; }; float4 PS() : SV_Target { return v; }", "PS", "ps_5_0", 0, E_FAIL,
       "register b14 is out of range"},
      {"texture t32", "T32.hlsl",
       "Texture2D t : register(t32); SamplerState s : register(s0);"
       "float4 PS(float2 uv : TEXCOORD) : SV_Target { return t.Sample(s, uv); }",
       "PS", "ps_5_0", 0, E_FAIL, "register t32 is out of range"},
      {"sampler s16", "S16.hlsl",
       "Texture2D t : register(t0); SamplerState s : register(s16);"
       "float4 PS(float2 uv : TEXCOORD) : SV_Target { return t.Sample(s, uv); }",
       "PS", "ps_5_0", 0, E_FAIL, "register s16 is out of range"},
      {"texture array past t31", "T30.hlsl",
       "Texture2D t[4] : register(t30); SamplerState s : register(s0);"
       "float4 PS(float2 uv : TEXCOORD) : SV_Target { return t[3].Sample(s, uv); }",
       "PS", "ps_5_0", 0, E_FAIL, "out of range"},
      {"register space", "Space.hlsl",
       "cbuffer C : register(b0, space1) { float4 v; }; float4 PS() : SV_Target { return v; }", "PS", "ps_5_0", 0,
       E_FAIL, "space1"},
      {"unordered access view", "Uav.hlsl",
       "RWTexture2D<float4> u : register(u0);"
       "float4 PS(float4 p : SV_Position) : SV_Target { u[uint2(p.xy)] = 1; return 1; }",
       "PS", "ps_5_0", 0, E_FAIL, "unordered access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sources are written only for cases that carry one; the other cases rely on Broken.hlsl and
    // Good.hlsl written above, or on paths that don't exist.
    if (!c.source.empty()) Write(c.file, c.source);
    // Paths are absolute, built from dir_, so the outcome doesn't depend on the current directory.
    const Result r = CompileFile(Wide((dir_ / c.file).string()), c.entry, c.profile, c.flags);
    EXPECT_EQ(r.hr, c.hr) << r.messages;
    // No failure may leave a code blob behind; CompileFile has already checked that against hr.
    EXPECT_TRUE(r.bytes.empty());
    // A null message means the failure is expected to arrive with no message blob at all;
    // otherwise the text need only contain the given part.
    if (c.message == nullptr) {
      EXPECT_EQ(r.messages, "");
    } else {
      EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    }
  }
}

TEST_F(CompileTest, PathsThatNameNoOrdinaryFileGiveTheirStatus) {
  using zr::test::FaultyPath;
  // A pipe or a device reads as an empty source, which has no entry point.
  const std::map<FaultyPath::Kind, HRESULT> want = {
      {FaultyPath::Endless, E_FAIL},
      {FaultyPath::Unopenable, HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME)},
      {FaultyPath::ShorterThanSize, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
  };
  // Which fault kinds exist, and where their paths live, comes from FaultyPaths.
  const zr::test::FaultyPaths faults("d3dcompiler_test");
  for (const FaultyPath& fault : faults.Paths()) {
    SCOPED_TRACE(fault.what);
    Result r;
    // The compile runs through ReturnsInTime, labelled with the fault's name; the Endless kind is
    // expected to finish with E_FAIL.
    zr::test::ReturnsInTime(fault.what, [&] { r = CompileFile(Wide(fault.path), "PS", "ps_5_0"); });
    // want.at throws for a kind missing from the map, so every kind FaultyPaths yields needs an
    // entry above.
    EXPECT_EQ(r.hr, want.at(fault.kind)) << r.messages;
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST_F(CompileTest, BadArgumentsAreRefused) {
  const std::wstring path = Write("Good.hlsl", kPixelShader);
  // A non-null placeholder shows whether the failing call clears the code out. Only the first call
  // checks this; afterwards code already holds null.
  ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
  EXPECT_EQ(D3DCompileFromFile(nullptr, nullptr, nullptr, "PS", "ps_5_0", 0, 0, &code, nullptr), E_INVALIDARG);
  EXPECT_EQ(code, nullptr) << "the code out is cleared on failure";
  EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, nullptr, "ps_5_0", 0, 0, &code, nullptr), E_INVALIDARG);
  EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "PS", nullptr, 0, 0, &code, nullptr), E_INVALIDARG);
  EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "PS", "ps_5_0", 0, 0, nullptr, nullptr), E_INVALIDARG);
  // Any nonzero effect flags, here D3DCOMPILE_EFFECT_CHILD_EFFECT, are rejected outright.
  EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "PS", "ps_5_0", 0, D3DCOMPILE_EFFECT_CHILD_EFFECT, &code,
                               nullptr),
            E_INVALIDARG);
  // 0xD800 is a lone high surrogate with no low surrogate after it, so the wide path doesn't
  // decode to code points.
  const wchar_t notACodePoint[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(D3DCompileFromFile(notACodePoint, nullptr, nullptr, "PS", "ps_5_0", 0, 0, &code, nullptr), E_INVALIDARG);
}

// Relative paths resolve from the current directory and accept backslashes, forward slashes and a
// leading ".\" in any mix.
TEST_F(CompileTest, WindowsPathsResolveFromTheCurrentDirectory) {
  Write("shaders/VertexShader.hlsl", kVertexShader);
  // \xC3\xBC is UTF-8 for U+00FC, so the file on disk and the wide name requested below must name
  // the same file.
  Write("shaders/Schattierer \xC3\xBC.hlsl", kVertexShader);
  // TearDown restores the saved directory afterwards.
  fs::current_path(dir_);
  for (const wchar_t* path : {L"VertexShader.hlsl", L"shaders\\VertexShader.hlsl", L".\\shaders/VertexShader.hlsl",
                              L"shaders\\Schattierer \u00FC.hlsl"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
    const Result r = CompileFile(path, "VS", "vs_5_0");
    // Only the bare name fails, because VertexShader.hlsl exists only under shaders, not in the
    // current directory.
    if (std::wstring(path) == L"VertexShader.hlsl") {
      EXPECT_EQ(r.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << "not in the current directory";
    } else {
      EXPECT_EQ(r.hr, S_OK) << r.messages;
    }
  }
}

TEST_F(CompileTest, MacrosDefineSymbols) {
  // The #error fires unless FLAG is defined and SCALE is 3. Since the shader multiplies by FLAG,
  // FLAG must also expand to a value.
  const std::wstring path = Write("Macro.hlsl", R"(
#if !defined(FLAG) || SCALE != 3
#error macros missing
#endif
float4 PS() : SV_Target { return SCALE * FLAG; }
)");
  // FLAG has a null definition and must still be defined with a usable value. The array ends with
  // a pair of nulls.
  const D3D_SHADER_MACRO macros[] = {{"SCALE", "3"}, {"FLAG", nullptr}, {nullptr, nullptr}};
  EXPECT_EQ(CompileFile(path, "PS", "ps_5_0", 0, macros).hr, S_OK);
  // FLAG is fine here, but SCALE 2 trips the #error, and its text is expected in the messages.
  const D3D_SHADER_MACRO wrong[] = {{"SCALE", "2"}, {"FLAG", "1"}, {nullptr, nullptr}};
  const Result r = CompileFile(path, "PS", "ps_5_0", 0, wrong);
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_NE(r.messages.find("macros missing"), std::string::npos) << r.messages;
  // With no macros FLAG is undefined, so the same #error fires.
  EXPECT_EQ(CompileFile(path, "PS", "ps_5_0", 0, nullptr).hr, E_FAIL);
}

// The include is written with backslashes and must resolve to sub/common/Defs.hlsli. Its own
// include of More.hlsli must then resolve beside Defs.hlsli, not beside Main.hlsl, giving VALUE =
// 0.25 × 2.
TEST_F(CompileTest, StandardIncludesResolveRelativeToTheIncludingFile) {
  const std::wstring path = Write("sub/Main.hlsl",
                                  "#include \"common\\\\Defs.hlsli\"\n"
                                  "float4 PS() : SV_Target { return VALUE; }\n");
  Write("sub/common/Defs.hlsli", "#include \"More.hlsli\"\n#define VALUE (BASE * 2)\n");
  Write("sub/common/More.hlsli", "#define BASE 0.25\n");
  const Result r = CompileFile(path, "PS", "ps_5_0", 0, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE);
  EXPECT_EQ(r.hr, S_OK) << r.messages;
  // Without a handler an include is an error.
  EXPECT_EQ(CompileFile(path, "PS", "ps_5_0", 0, nullptr, nullptr).hr, E_FAIL);
  // A file that includes itself fails rather than loops.
  const std::wstring looping = Write("Loop.hlsl", "#include \"Loop.hlsl\"\nfloat4 PS() : SV_Target { return 1; }\n");
  // The self-include has to end in E_FAIL instead of recursing without end.
  EXPECT_EQ(CompileFile(looping, "PS", "ps_5_0", 0, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE).hr, E_FAIL);
}

// Serves includes from memory and records what the compiler asked for.
class MemoryInclude : public ID3DInclude {
 public:
  // Every request is recorded, including unknown names, before the lookup. The returned data
  // points into this object's strings, so the object must outlive the compile. Close only records
  // the pointer it gets and frees nothing.
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data,
                                 UINT* bytes) override {
    const std::string n = name;
    // Names are matched exactly, and only these two are served; any other name fails the open.
    const std::string* text = n == "outer.hlsli" ? &outer_ : n == "inner.hlsli" ? &inner_ : nullptr;
    opens.push_back({type, n, parent});
    if (text == nullptr) return E_FAIL;
    *data = text->data();
    *bytes = static_cast<UINT>(text->size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    closed.push_back(data);
    return S_OK;
  }
  // One recorded Open call: the include type, the name requested and the parent pointer the
  // compiler passed.
  struct Opened {
    D3D_INCLUDE_TYPE type;
    std::string name;
    LPCVOID parent;
  };
  // Recorded in request order, so index 0 is the first include the compiler met.
  std::vector<Opened> opens;
  std::vector<LPCVOID> closed;
  // Written with angle brackets, so the compiler is expected to request inner.hlsli as a system
  // include.
  const std::string outer_ = "#include <inner.hlsli>\n#define OUTER INNER\n";
  const std::string inner_ = "#define INNER 0.5\n";
};

TEST_F(CompileTest, CallerIncludeHandlerSeesParentsAndClosesEveryOpen) {
  const std::wstring path = Write("Main.hlsl", "#include \"outer.hlsli\"\nfloat4 PS() : SV_Target { return OUTER; }\n");
  MemoryInclude include;
  const Result r = CompileFile(path, "PS", "ps_5_0", 0, nullptr, &include);
  ASSERT_EQ(r.hr, S_OK) << r.messages;
  ASSERT_EQ(include.opens.size(), 2u);
  // Quotes in Main.hlsl make the first request a local include.
  EXPECT_EQ(include.opens[0].type, D3D_INCLUDE_LOCAL);
  EXPECT_EQ(include.opens[0].name, "outer.hlsli");
  EXPECT_EQ(include.opens[0].parent, nullptr) << "included from the main source";
  EXPECT_EQ(include.opens[1].type, D3D_INCLUDE_SYSTEM);
  EXPECT_EQ(include.opens[1].name, "inner.hlsli");
  // The parent of a nested include is the same data pointer Open returned for the file that
  // includes it.
  EXPECT_EQ(include.opens[1].parent, include.outer_.data());
  // Each successful open is matched by one Close.
  EXPECT_EQ(include.closed.size(), 2u);

  MemoryInclude failing;
  const std::wstring missing =
      Write("Missing.hlsl", "#include \"nowhere.hlsli\"\nfloat4 PS() : SV_Target { return 1; }\n");
  EXPECT_EQ(CompileFile(missing, "PS", "ps_5_0", 0, nullptr, &failing).hr, E_FAIL);
  // The failed request is still recorded in opens, but Close is never called for it.
  EXPECT_TRUE(failing.closed.empty()) << "nothing to close for a failed open";
}

TEST_F(CompileTest, WarningsComeBackOnSuccessAndFailWhenTreatedAsErrors) {
  // The profile-qualified register is expected to produce a warning but still compile.
  const std::wstring path =
      Write("Warns.hlsl", "cbuffer C : register(ps_5_0, b0) { float4 v; }; float4 PS() : SV_Target { return v; }");
  const Result warned = CompileFile(path, "PS", "ps_5_0", 0);
  EXPECT_EQ(warned.hr, S_OK);
  // On success any warnings still come back in the message blob.
  EXPECT_NE(warned.messages.find("WARNING"), std::string::npos) << warned.messages;
  // With D3DCOMPILE_WARNINGS_ARE_ERRORS the same warning turns the result into E_FAIL.
  const Result strict = CompileFile(path, "PS", "ps_5_0", D3DCOMPILE_WARNINGS_ARE_ERRORS);
  EXPECT_EQ(strict.hr, E_FAIL);
  EXPECT_NE(strict.messages.find("warnings treated as errors"), std::string::npos) << strict.messages;
}

TEST_F(CompileTest, FlagsShapeTheModule) {
  const std::wstring path = Write("VertexShader.hlsl", kVertexShader);
  // hr is not checked here; a failed compile would leave the module empty, and these searches
  // would then fail.
  const std::string plain = Disassemble(CompileFile(path, "VS", "vs_5_0", 0).shader.spirv);
  const std::string debug = Disassemble(CompileFile(path, "VS", "vs_5_0", D3DCOMPILE_DEBUG).shader.spirv);
  const std::string rowMajor =
      Disassemble(CompileFile(path, "VS", "vs_5_0", D3DCOMPILE_PACK_MATRIX_ROW_MAJOR).shader.spirv);
  EXPECT_EQ(plain.find("OpLine"), std::string::npos);
  EXPECT_NE(debug.find("OpLine"), std::string::npos) << "debug builds carry source lines";
  // HLSL's column-major packing is SPIR-V's RowMajor over glslang's transposed matrices.
  EXPECT_NE(plain.find("RowMajor"), std::string::npos);
  EXPECT_EQ(plain.find("ColMajor"), std::string::npos);
  // Asking for row-major packing flips the decoration to ColMajor.
  EXPECT_NE(rowMajor.find("ColMajor"), std::string::npos);
  EXPECT_EQ(rowMajor.find("RowMajor"), std::string::npos);
}

// The reference bytes come from serial compiles. Six threads then each run four compiles of both
// shaders and must produce identical bytes, so compiling is expected to be deterministic and to
// share no state between threads that changes its output.
TEST_F(CompileTest, ConcurrentCompilesAgree) {
  const std::wstring vs = Write("VertexShader.hlsl", kVertexShader);
  const std::wstring ps = Write("PixelShader.hlsl", kPixelShader);
  const std::vector<uint8_t> vsBytes = CompileFile(vs, "VS", "vs_5_0").bytes;
  const std::vector<uint8_t> psBytes = CompileFile(ps, "PS", "ps_5_0").bytes;
  ASSERT_FALSE(vsBytes.empty());
  ASSERT_FALSE(psBytes.empty());
  std::vector<std::thread> threads;
  // One counter per thread, and each thread writes only its own slot, so the threads never write
  // the same element.
  std::vector<int> mismatches(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        // (t + i) % 2 alternates the shader within each thread and offsets neighbouring threads,
        // so vertex and pixel compiles run at the same time.
        const bool vertex = (t + i) % 2 == 0;
        const Result r = vertex ? CompileFile(vs, "VS", "vs_5_0") : CompileFile(ps, "PS", "ps_5_0");
        // A failed compile counts as a mismatch, as does any difference in the bytes.
        if (r.hr != S_OK || r.bytes != (vertex ? vsBytes : psBytes)) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Comparing the whole vector shows which threads saw mismatches and how many.
  EXPECT_EQ(mismatches, std::vector<int>(6, 0));
}

}  // namespace
