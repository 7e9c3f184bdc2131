// Shader compile time: D3DCompileFromFile on the program's six shader files, with the
// entry points, profiles and flags the engine uses, one file per benchmark and all six
// one after another; and the reflection step alone on the six modules.
#include <benchmark/benchmark.h>
#include <d3dcompiler.h>

#include <string>
#include <vector>

#include "reflect.h"
#include "shader_container.h"

namespace {

struct ShaderFile {
  const char* name;
  const char* entry;
  const char* profile;
  UINT flags;
};
constexpr UINT kPixelFlags = D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION;
constexpr ShaderFile kFiles[] = {
    {"VertexShader.hlsl", "VS", "vs_5_0", D3DCOMPILE_DEBUG},
    {"GeometryShader.hlsl", "GS", "gs_5_0", D3DCOMPILE_DEBUG},
    {"GrassGeometryShader.hlsl", "GS", "gs_5_0", D3DCOMPILE_DEBUG},
    {"LightPixelShader.hlsl", "PS", "ps_5_0", kPixelFlags},
    {"PixelShaderSkybox.hlsl", "PS", "ps_5_0", kPixelFlags},
    {"DefaultPixelShader.hlsl", "PS", "ps_5_0", kPixelFlags},
};

// Compiles `file`; fills *shader with the container when it is given.
bool Compile(const ShaderFile& file, zr::d3d11::ShaderContainerView* shader = nullptr) {
  const std::string path = std::string(ZR_SHADER_DIR) + "/" + file.name;
  const std::wstring wide(path.begin(), path.end());
  ID3DBlob* code = nullptr;
  const HRESULT hr =
      D3DCompileFromFile(wide.c_str(), nullptr, nullptr, file.entry, file.profile, file.flags, 0, &code, nullptr);
  bool ok = SUCCEEDED(hr);
  if (code != nullptr) {
    if (shader != nullptr)
      ok = zr::d3d11::ParseShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), shader);
    code->Release();
  }
  return ok;
}

void BM_CompileFile(benchmark::State& state) {
  const ShaderFile& file = kFiles[state.range(0)];
  state.SetLabel(file.name);
  for (auto _ : state) {
    if (!Compile(file)) {
      state.SkipWithError("compile failed");
      break;
    }
  }
}
BENCHMARK(BM_CompileFile)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileAllSix(benchmark::State& state) {
  for (auto _ : state) {
    for (const ShaderFile& file : kFiles) {
      if (!Compile(file)) {
        state.SkipWithError("compile failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_CompileAllSix)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReflectAllSix(benchmark::State& state) {
  std::vector<zr::d3d11::ShaderContainerView> shaders(std::size(kFiles));
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    if (!Compile(kFiles[i], &shaders[i])) {
      state.SkipWithError("compile failed");
      return;
    }
  }
  std::string error;
  for (auto _ : state) {
    for (zr::d3d11::ShaderContainerView& shader : shaders) {
      if (!zr::d3d11::ReflectSpirv(&shader, &error)) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
  }
}
BENCHMARK(BM_ReflectAllSix)->Unit(benchmark::kMicrosecond);

}  // namespace
