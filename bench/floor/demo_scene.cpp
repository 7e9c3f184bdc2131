// The floor's scene taken from the demonstration as its engine draws it.
#include <d3dcompiler.h>

#include <iterator>
#include <stdexcept>
#include <string>

#include "app/demoscene.h"
#include "bench/floor/floor.h"
#include "shader_container.h"
#include "view/frustum.h"

using namespace DirectX;

namespace {

// Compiles a shader file as the engine does and takes the SPIR-V out of the container.
zr::d3d11::ShaderContainerView Compile(const wchar_t* file, const char* entry, const char* target, UINT flags) {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT hr = D3DCompileFromFile(file, nullptr, nullptr, entry, target, flags, 0, &code, &errors);
  std::string message = errors
                            ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                            : std::string();
  if (errors) errors->Release();
  zr::d3d11::ShaderContainerView view;
  const bool parsed =
      SUCCEEDED(hr) && zr::d3d11::ParseShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &view);
  if (code) code->Release();
  if (!parsed) throw std::runtime_error("cannot compile a shader: " + message);
  return view;
}

// The vertex shader reads the engine's input layout in the order the floor binds it.
void CheckInputs(const zr::d3d11::ShaderContainerView& vs) {
  const char* order[] = {"POSITION", "COLOR", "TEXCOORD", "NORMAL"};
  for (const zr::d3d11::SignatureElement& in : vs.inputs) {
    if (in.location == zr::d3d11::kNoLocation) continue;
    if (in.location >= std::size(order) || in.semanticName != order[in.location])
      throw std::runtime_error("vertex input " + in.semanticName + " is not where the floor binds it");
  }
}

// The pixel shader's inputs must sit where the vertex shader writes the same semantics:
// the floor binds the modules as they are, without moving any location.
void CheckLinkage(const zr::d3d11::ShaderContainerView& vs, const zr::d3d11::ShaderContainerView& ps) {
  for (const zr::d3d11::SignatureElement& in : ps.inputs) {
    if (in.location == zr::d3d11::kNoLocation) continue;
    bool found = false;
    for (const zr::d3d11::SignatureElement& out : vs.outputs)
      found = found || (out.semanticName == in.semanticName && out.semanticIndex == in.semanticIndex &&
                        out.location == in.location);
    if (!found)
      throw std::runtime_error("pixel input " + in.semanticName + " is not where the vertex shader writes it");
  }
}

// The engine's per-draw record of a primitive: its instances' world matrices, the view
// and projection, its surface vectors, all transposed for the shaders.
ConstantVertex ConstantsOf(const Engine& engine, const Primitive& primitive) {
  ConstantVertex c;
  for (size_t j = 0; j < primitive.Instances.size() && j < MaxInstancesPerDraw; ++j)
    c.World[j] = XMMatrixTranspose(XMMatrixMultiply(primitive.Instances[j], engine.World));
  c.View = XMMatrixTranspose(engine.View);
  c.Projection = XMMatrixTranspose(engine.Projection);
  c.Surface = primitive.GetSurfaceParams();
  return c;
}

// The lines the engine draws for a primitive's instances: each one's three local axes.
std::vector<Vertex> AxesOf(const Primitive& primitive) {
  std::vector<Vertex> lines;
  const XMFLOAT4 colors[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (const XMMATRIX& instance : primitive.Instances) {
    XMFLOAT3 start, end;
    XMStoreFloat3(&start, instance.r[3]);
    for (int a = 0; a < 3; ++a) {
      XMStoreFloat3(&end, XMVectorAdd(instance.r[3], XMVectorScale(instance.r[a], 1.0f)));
      lines.push_back({start, colors[a], {1, 1}, {1, 1, 1}});
      lines.push_back({end, colors[a], {1, 1}, {1, 1, 1}});
    }
  }
  return lines;
}

}  // namespace

FloorScene SceneOfDemo(DemoScene& demo, uint32_t width, uint32_t height) {
  Engine& engine = *demo.engine;
  FloorScene scene;
  scene.width = width;
  scene.height = height;
  // The engine's sample count as its device made the targets.
  D3D11_TEXTURE2D_DESC depthDesc{};
  engine.GetPipeline()->DepthStencilBuffer->GetDesc(&depthDesc);
  scene.samples = depthDesc.SampleDesc.Count;

  const std::vector<Primitive*>& primitives = demo.Scene;
  if (primitives.size() != 2) throw std::runtime_error("the demonstration has two primitives");
  for (const Primitive* p : primitives) {
    scene.vertices.insert(scene.vertices.end(), p->Geometry.Vertices.begin(), p->Geometry.Vertices.end());
    scene.indices.insert(scene.indices.end(), p->Geometry.Indices.begin(), p->Geometry.Indices.end());
  }
  const std::vector<std::vector<PrimitiveDraw>> plans = PlanDraws(primitives);
  scene.sky = plans[0].at(0);
  scene.cube = plans[1].at(0);
  scene.skyConstants = ConstantsOf(engine, *primitives[0]);
  scene.cubeConstants = ConstantsOf(engine, *primitives[1]);
  for (XMMATRIX& world : scene.lineConstants.World) world = XMMatrixIdentity();
  scene.lineConstants.View = XMMatrixTranspose(engine.View);
  scene.lineConstants.Projection = XMMatrixTranspose(engine.Projection);
  scene.lineConstants.Surface = SurfaceParams({1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0});
  scene.lights = PackLights(engine.DirectionalLights, engine.SpotLights, engine.PointLights, engine.CameraPosition);
  scene.lines[0] = AxesOf(*primitives[0]);
  scene.lines[1] = AxesOf(*primitives[1]);
  // The frustum outline as the demonstration builds it each frame.
  Frustum frustum(nullptr);
  const Camera& camera = *demo.Camera1;
  frustum.SetCenters(demo.CubeDynamic->GetInstance(0), camera.GetNearZ(), camera.GetFarZ());
  frustum.SetPerspective(90.0f, camera.GetAspectRatio(), 0.01f, 100.0f);
  frustum.SetMatrices(camera.GetView(), camera.GetProjection());
  frustum.BuildLines(demo.CubeDynamic->GetInstance(0));
  const DebugRenderer& outline = *frustum.LineRenderer;
  scene.lines[2].assign(outline.Vertices, outline.Vertices + outline.VertexCount);

  // The engine's shader files and flags.
  const zr::d3d11::ShaderContainerView vs = Compile(L"VertexShader.hlsl", "VS", "vs_5_0", D3DCOMPILE_DEBUG);
  constexpr UINT kPixelFlags = D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION;
  const zr::d3d11::ShaderContainerView sky = Compile(L"PixelShaderSkybox.hlsl", "PS", "ps_5_0", kPixelFlags);
  const zr::d3d11::ShaderContainerView light = Compile(L"LightPixelShader.hlsl", "PS", "ps_5_0", kPixelFlags);
  const zr::d3d11::ShaderContainerView line = Compile(L"DefaultPixelShader.hlsl", "PS", "ps_5_0", kPixelFlags);
  // The geometry shaders are compiled by the engine too, and bound by no draw.
  Compile(L"GeometryShader.hlsl", "GS", "gs_5_0", D3DCOMPILE_DEBUG);
  Compile(L"GrassGeometryShader.hlsl", "GS", "gs_5_0", D3DCOMPILE_DEBUG);
  CheckInputs(vs);
  for (const zr::d3d11::ShaderContainerView* ps : {&sky, &light, &line}) CheckLinkage(vs, *ps);
  scene.vertexShader = vs.spirv;
  scene.skyShader = sky.spirv;
  scene.lightShader = light.spirv;
  scene.lineShader = line.spirv;
  scene.skyTexture = "texture/SkyBox_Mts.dds";
  return scene;
}
