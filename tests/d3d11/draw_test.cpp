// Drawing: winding and culling, depth and stencil tests, multisampling, instancing,
// large constant records, sampling, lines, and updates and clears between draws.
#include <array>
#include <functional>

#include "d3d11test.h"

namespace {

// Stencil ops that change nothing and a test that always passes, for states whose stencil is off
// or set per face.
constexpr D3D11_DEPTH_STENCILOP_DESC kKeep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS};
constexpr float kR[4] = {1, 0, 0, 1}, kG[4] = {0, 1, 0, 1}, kB[4] = {0, 0, 1, 1};

class Draw : public D3D11Test {
 protected:
  static constexpr UINT kSize = 16;

  void SetUp() override {
    D3D11Test::SetUp();
    target = MakeTarget(kSize, kSize);
    rtv = Rtv(target);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    // The viewport is set once here; the clears test sets it again after each ClearState.
    Viewport(context.Get(), kSize, kSize);
  }
  // Row-major: y × 16 + x, so (3, 8) is index 131.
  uint32_t At(const std::vector<uint32_t>& texels, UINT x, UINT y) { return texels[y * kSize + x]; }
  void WithDepth(UINT samples = 1) {
    D3D11_TEXTURE2D_DESC td{
        kSize, kSize, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {samples, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
        0,     0};
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, depth.Put()), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put()), S_OK);
    // Depth is cleared to 1.0 and stencil to 0, so any draw nearer than 1.0 passes a LESS test.
    // samples must match the colour target bound with it.
    context->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  }
  Com<ID3D11RasterizerState> Raster(D3D11_CULL_MODE cull, BOOL frontCcw, BOOL scissor = FALSE) {
    // Depth clip is on, multisampling and line antialiasing are off, and scissoring is on only
    // when asked.
    D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, cull, frontCcw, 0, 0, 0, TRUE, scissor, FALSE, FALSE};
    Com<ID3D11RasterizerState> rs;
    EXPECT_EQ(device->CreateRasterizerState(&rd, rs.Put()), S_OK);
    return rs;
  }

  Com<ID3D11Texture2D> target, depth;
  Com<ID3D11RenderTargetView> rtv;
  Com<ID3D11DepthStencilView> dsv;
};

TEST_F(Draw, ClockwiseIsFrontAndCullingFollowsTheRasterizerState) {
  // In clip space (y up): bottom-left, top-left, bottom-right is clockwise on screen.
  std::vector<ColorVertex> cw = {{{-1, -1, 0}, {1, 0, 0, 1}}, {{-1, 3, 0}, {1, 0, 0, 1}}, {{3, -1, 0}, {1, 0, 0, 1}}};
  // Swapping the last two vertices reverses the winding of the same area.
  std::vector<ColorVertex> ccw = {cw[0], cw[2], cw[1]};
  struct Case {
    D3D11_CULL_MODE cull;
    BOOL frontCcw;
    bool clockwise;
    bool drawn;
  } cases[] = {
      {D3D11_CULL_BACK, FALSE, true, true},   {D3D11_CULL_BACK, FALSE, false, false},
      {D3D11_CULL_FRONT, FALSE, true, false}, {D3D11_CULL_FRONT, FALSE, false, true},
      {D3D11_CULL_BACK, TRUE, true, false},   {D3D11_CULL_BACK, TRUE, false, true},
      {D3D11_CULL_NONE, FALSE, false, true},
  };
  for (const Case& c : cases) {
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    BindColorPipeline(context.Get(), c.clockwise ? cw : ccw);
    Com<ID3D11RasterizerState> rs = Raster(c.cull, c.frontCcw);
    context->RSSetState(rs.Get());
    context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
    context->Draw(3, 0);
    // drawn is true when the triangle's winding is not the culled face: clockwise is front unless
    // frontCcw is TRUE.
    EXPECT_EQ(ReadBack(target.Get()).texels[5 * kSize + 5], c.drawn ? kRed : kBlack)
        << "cull " << c.cull << " ccw-front " << c.frontCcw << " clockwise " << c.clockwise;
  }
}

TEST_F(Draw, ViewportPutsTheTopLeftOfTheTargetAtTheTopOfClipSpace) {
  // The upper half of clip space (y > 0) lands in the upper rows of the target.
  BindColorPipeline(context.Get(), Rect(-1, 0, 1, 1, 0, kG));
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  context->Draw(6, 0);
  auto texels = ReadBack(target.Get()).texels;
  // Clip y from 0 to 1 maps to rows 0 to 7, so (3, 2) is inside and (3, 13) is not.
  EXPECT_EQ(At(texels, 3, 2), kGreen);
  EXPECT_EQ(At(texels, 3, 13), kBlack);
}

TEST_F(Draw, DepthLessKeepsTheNearestSurface) {
  WithDepth();
  std::vector<ColorVertex> v = Rect(-1, -1, 1, 1, 0.8f, kR);  // far, everywhere
  auto nearLeft = Rect(-1, -1, 0, 1, 0.3f, kG);               // near, left half
  auto middle = Rect(-1, -1, 1, 1, 0.5f, kB);                 // between, everywhere
  v.insert(v.end(), nearLeft.begin(), nearLeft.end());
  v.insert(v.end(), middle.begin(), middle.end());
  BindColorPipeline(context.Get(), v);
  // Depth writes on with LESS, stencil off.
  D3D11_DEPTH_STENCIL_DESC dd{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, kKeep, kKeep};
  Com<ID3D11DepthStencilState> ds;
  ASSERT_EQ(device->CreateDepthStencilState(&dd, ds.Put()), S_OK);
  context->OMSetDepthStencilState(ds.Get(), 0);
  context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
  context->Draw(18, 0);
  auto texels = ReadBack(target.Get()).texels;
  // At (2, 8), red at 0.8 is drawn first, green at 0.3 passes, and blue at 0.5 fails against 0.3.
  // At (12, 8), blue at 0.5 passes over red at 0.8.
  EXPECT_EQ(At(texels, 2, 8), kGreen);
  EXPECT_EQ(At(texels, 12, 8), kBlue);
}

// States zeroed and filled in only where used draw as those fields say: the depth test
// with the stencil fields left zero, blending off with its factors zero, and a second
// target's garbage ignored without independent blending.
TEST_F(Draw, ZeroedStatesTakeEffectInTheFieldsSet) {
  WithDepth();
  std::vector<ColorVertex> v = Rect(-1, -1, 0, 1, 0.3f, kG);  // near, left half
  auto far = Rect(-1, -1, 1, 1, 0.8f, kR);                    // far, everywhere
  v.insert(v.end(), far.begin(), far.end());
  BindColorPipeline(context.Get(), v);
  // Zero-initialised, so stencil is off and the stencil masks and ops stay zero.
  D3D11_DEPTH_STENCIL_DESC dd{};
  dd.DepthEnable = TRUE;
  dd.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  dd.DepthFunc = D3D11_COMPARISON_LESS;
  D3D11_BLEND_DESC bd{};
  // Only green and alpha are written. On the right, red (1, 0, 0, 1) passes depth but writes alpha
  // 1 and green 0, which leaves black.
  bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_ALPHA;
  // Ignored: with IndependentBlendEnable left FALSE, only RenderTarget[0] applies.
  bd.RenderTarget[1].BlendEnable = TRUE;
  Com<ID3D11DepthStencilState> ds;
  Com<ID3D11BlendState> bs;
  ASSERT_EQ(device->CreateDepthStencilState(&dd, ds.Put()), S_OK);
  ASSERT_EQ(device->CreateBlendState(&bd, bs.Put()), S_OK);
  context->OMSetDepthStencilState(ds.Get(), 0);
  // A null blend factor and a full sample mask. Blending is off in target 0 anyway.
  context->OMSetBlendState(bs.Get(), nullptr, 0xffffffff);
  context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
  context->Draw(12, 0);
  auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 2, 8), kGreen);
  EXPECT_EQ(At(texels, 12, 8), kBlack);  // red, masked off
}

TEST_F(Draw, StencilOperationsWithReferenceOne) {
  WithDepth();
  auto left = Rect(-1, -1, 0, 1, 0.5f, kR);
  auto all = Rect(-1, -1, 1, 1, 0.5f, kG);
  std::vector<ColorVertex> v = left;
  v.insert(v.end(), all.begin(), all.end());
  struct Case {
    D3D11_STENCIL_OP op;
    UINT8 cleared;
    bool leftPasses, rightPasses;  // stencil == 1 afterwards
  } cases[] = {{D3D11_STENCIL_OP_INCR, 0, true, false},      {D3D11_STENCIL_OP_INCR, 1, false, true},
               {D3D11_STENCIL_OP_DECR, 2, true, false},      {D3D11_STENCIL_OP_DECR, 1, false, true},
               {D3D11_STENCIL_OP_REPLACE, 7, true, false},   {D3D11_STENCIL_OP_INCR_SAT, 0, true, false},
               {D3D11_STENCIL_OP_DECR_SAT, 0, false, false}, {D3D11_STENCIL_OP_INVERT, 0xfe, true, false}};
  BindColorPipeline(context.Get(), v);
  for (const Case& c : cases) {
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    // Depth is cleared too, though both states leave the depth test off.
    context->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_STENCIL | D3D11_CLEAR_DEPTH, 1.0f, c.cleared);
    D3D11_DEPTH_STENCILOP_DESC mark{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, c.op, D3D11_COMPARISON_ALWAYS};
    D3D11_DEPTH_STENCILOP_DESC test{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_EQUAL};
    D3D11_DEPTH_STENCIL_DESC markDesc{
        FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, TRUE, 0xff, 0xff, mark, mark};
    D3D11_DEPTH_STENCIL_DESC testDesc = markDesc;
    testDesc.FrontFace = testDesc.BackFace = test;
    Com<ID3D11DepthStencilState> markState, testState;
    ASSERT_EQ(device->CreateDepthStencilState(&markDesc, markState.Put()), S_OK);
    ASSERT_EQ(device->CreateDepthStencilState(&testDesc, testState.Put()), S_OK);
    context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
    context->OMSetDepthStencilState(markState.Get(), 1);
    context->Draw(6, 0);  // the left half, red, changing the stencil
    const float black2[4] = {0, 0, 0, 1};
    // The red from the marking draw is cleared away, so any colour seen comes from the test draw.
    context->ClearRenderTargetView(rtv.Get(), black2);
    context->OMSetDepthStencilState(testState.Get(), 1);
    // Vertices 6 to 11 are the full-target green rectangle.
    context->Draw(6, 6);  // green wherever the stencil is 1
    auto texels = ReadBack(target.Get()).texels;
    EXPECT_EQ(At(texels, 3, 8), c.leftPasses ? kGreen : kBlack) << "op " << c.op << " from " << int(c.cleared);
    EXPECT_EQ(At(texels, 12, 8), c.rightPasses ? kGreen : kBlack) << "op " << c.op << " from " << int(c.cleared);
  }
}

TEST_F(Draw, DepthFailChangesTheStencilByFace) {
  // The engine's state: depth-fail INCR on front faces, DECR on back faces, ALWAYS.
  WithDepth();
  auto occluder = Rect(-1, -1, 1, 1, 0.2f, kR);
  auto front = Rect(-1, -1, 0, 1, 0.6f, kR);
  std::vector<ColorVertex> back = Rect(0, -1, 1, 1, 0.6f, kR);
  // Swapping the second and third vertex of each triangle makes the right half counter-clockwise,
  // which is back-facing.
  for (size_t i = 0; i < back.size(); i += 3) std::swap(back[i + 1], back[i + 2]);  // counter-clockwise
  std::vector<ColorVertex> v = occluder;
  v.insert(v.end(), front.begin(), front.end());
  v.insert(v.end(), back.begin(), back.end());
  BindColorPipeline(context.Get(), v);
  // Culling is off so that back faces still reach the stencil test.
  Com<ID3D11RasterizerState> noCull = Raster(D3D11_CULL_NONE, FALSE);
  context->RSSetState(noCull.Get());
  D3D11_DEPTH_STENCIL_DESC dd{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, TRUE, 0xff, 0xff, kKeep, kKeep};
  dd.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  dd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  Com<ID3D11DepthStencilState> engineState;
  ASSERT_EQ(device->CreateDepthStencilState(&dd, engineState.Put()), S_OK);
  // The stencil starts at 1, so INCR and DECR leave 2 and 0, both told apart from untouched
  // texels.
  context->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 1);
  context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
  context->OMSetDepthStencilState(engineState.Get(), 1);
  // The occluder writes depth 0.2. Both halves at 0.6 then fail depth, front faces adding 1 on the
  // left and back faces taking 1 on the right.
  context->Draw(18, 0);
  // Now stencil is 2 on the left, 0 on the right: show where it equals 2 and 0.
  D3D11_DEPTH_STENCIL_DESC eq{FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, TRUE, 0xff, 0xff, kKeep,
                              kKeep};
  eq.FrontFace =
      eq.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_EQUAL};
  Com<ID3D11DepthStencilState> eqState;
  ASSERT_EQ(device->CreateDepthStencilState(&eq, eqState.Put()), S_OK);
  const float black[4] = {0, 0, 0, 1};
  context->ClearRenderTargetView(rtv.Get(), black);
  // The new vertex buffer replaces the first; this state has depth off and tests only for stencil
  // equal to the reference.
  BindColorPipeline(context.Get(), Rect(-1, -1, 1, 1, 0.5f, kG));
  context->OMSetDepthStencilState(eqState.Get(), 2);
  context->Draw(6, 0);
  auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 3, 8), kGreen);
  EXPECT_EQ(At(texels, 12, 8), kBlack);
  context->ClearRenderTargetView(rtv.Get(), black);
  context->OMSetDepthStencilState(eqState.Get(), 0);
  context->Draw(6, 0);
  texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 3, 8), kBlack);
  EXPECT_EQ(At(texels, 12, 8), kGreen);
}

TEST_F(Draw, MultisampledTargetResolvesWithBlendedEdges) {
  // Eight samples, as the engine asks: lowered to what the device offers, said once.
  Com<ID3D11Texture2D> msaa = MakeTarget(kSize, kSize, 8);
  Com<ID3D11RenderTargetView> msaaRtv = Rtv(msaa);
  // The depth buffer takes the same 8 samples, because it is bound together with the multisampled
  // colour target.
  WithDepth(8);
  const float black[4] = {0, 0, 0, 1};
  context->ClearRenderTargetView(msaaRtv.Get(), black);
  // A triangle whose long edge crosses pixel centres' neighbourhoods diagonally.
  std::vector<ColorVertex> tri = {
      {{-1, -1, 0.5f}, {1, 1, 1, 1}}, {{-1, 1, 0.5f}, {1, 1, 1, 1}}, {{1, -1, 0.5f}, {1, 1, 1, 1}}};
  BindColorPipeline(context.Get(), tri);
  context->OMSetRenderTargets(1, msaaRtv.Addr(), dsv.Get());
  context->Draw(3, 0);
  // The resolve averages each texel's samples into the single-sampled target.
  context->ResolveSubresource(target.Get(), 0, msaa.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  auto texels = ReadBack(target.Get()).texels;
  // The triangle covers the lower-left half below the diagonal; (1, 14) lies deep inside and (14,
  // 1) far outside.
  EXPECT_EQ(At(texels, 1, 14), kWhite);  // inside
  EXPECT_EQ(At(texels, 14, 1), kBlack);  // outside
  int partial = 0;
  for (uint32_t t : texels) partial += (t != kWhite && t != kBlack);
  EXPECT_GT(partial, 0) << "no edge texel got a blend of covered and uncovered samples";
}

TEST_F(Draw, InstancesCountFromZeroWithStartInstanceAndBaseVertex) {
  Com<ID3DBlob> vsCode = Compile("instanced.hlsl", "VS", "vs_5_0");
  Com<ID3D11VertexShader> vs = VertexShader(vsCode);
  Com<ID3D11PixelShader> ps = PixelShader("instanced.hlsl");
  const D3D11_INPUT_ELEMENT_DESC layoutDesc[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1},
  };
  Com<ID3D11InputLayout> layout = Layout(layoutDesc, 2, vsCode);
  // Vertices 0-3 are a decoy far away; 4-7 a quad in the bottom-left quadrant.
  const float positions[8][3] = {{5, 5, 0},   {5, 6, 0},  {6, 5, 0},  {6, 6, 0},
                                 {-1, -1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0}};
  const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
  // Per-instance colours: entries 0 and 1 are skipped by a start instance of 2.
  const float colors[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
  // Instance 0 stays; instance 1 moves to the top-right quadrant.
  const float offsets[8][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}};
  Com<ID3D11Buffer> vb = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, positions, sizeof(positions));
  Com<ID3D11Buffer> ib = MakeBuffer(D3D11_BIND_INDEX_BUFFER, indices, sizeof(indices));
  Com<ID3D11Buffer> instances = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, colors, sizeof(colors));
  // 8 float4 entries = 128 bytes. Only the first two are nonzero.
  Com<ID3D11Buffer> cb = MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, offsets, sizeof(offsets));
  ID3D11Buffer* vbs[] = {vb.Get(), instances.Get()};
  UINT strides[] = {12, 16}, offs[] = {0, 0};
  context->IASetInputLayout(layout.Get());
  context->IASetVertexBuffers(0, 2, vbs, strides, offs);
  context->IASetIndexBuffer(ib.Get(), DXGI_FORMAT_R32_UINT, 0);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vs.Get(), nullptr, 0);
  context->VSSetConstantBuffers(0, 1, cb.Addr());
  context->PSSetShader(ps.Get(), nullptr, 0);
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  // Six indices, 2 instances, start index 0, base vertex 4, start instance 2. Indices 0..3 plus 4
  // select the quad. Colours start at entry 2, while the offsets still index from instance 0.
  context->DrawIndexedInstanced(6, 2, 0, 4, 2);
  auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 3, 12), kRed);    // instance 0: offsets[0], colors[2]
  EXPECT_EQ(At(texels, 12, 3), kGreen);  // instance 1: offsets[1], colors[3]
  EXPECT_EQ(At(texels, 12, 12), kBlack);
}

TEST_F(Draw, TheEnginesConstantRecordOfTwoHundredMatrices) {
  // A copy of the engine's ConstantVertex (engine/constantvertex.h) in plain floats: 200
  // world matrices, the view and projection, and the surface vectors.
  struct Record {
    float world[200][16];
    float view[16], projection[16];
    float surface[4][4];
  };
  // 200 × 64 + 2 × 64 + 64 = 12992 bytes, which is 812 × 16, a multiple of 16 as constant buffers
  // need.
  static_assert(sizeof(Record) == 12992);
  // The record goes on the heap; nearly 13 KB is large for the stack.
  auto record = std::make_unique<Record>();
  auto identity = [](float* m, float tx) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[3] = tx;  // transposed for the shader: the translation ends the first column
  };
  // A translation of 10 puts the quad far outside clip space for every instance but the last.
  for (int j = 0; j < 200; ++j) identity(record->world[j], 10.0f);  // off screen
  // A translation of 1 moves the left-half quad to the right half.
  identity(record->world[199], 1.0f);                               // the last one moves right
  identity(record->view, 0.0f);
  identity(record->projection, 0.0f);
  const float surface[4] = {0, 0, 1, 1};
  // Only surface[3] is set, to (0, 0, 1, 1), the blue expected on the right.
  std::copy(surface, surface + 4, record->surface[3]);
  Com<ID3DBlob> vsCode = Compile("matrices.hlsl", "VS", "vs_5_0");
  Com<ID3D11VertexShader> vs = VertexShader(vsCode);
  Com<ID3D11PixelShader> ps = PixelShader("matrices.hlsl");
  Com<ID3D11InputLayout> layout = Layout(kPositionLayout, 1, vsCode);
  // Created empty, then filled by UpdateSubresource.
  Com<ID3D11Buffer> cb = MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, nullptr, sizeof(Record));
  context->UpdateSubresource(cb.Get(), 0, nullptr, record.get(), 0, 0);
  const float quad[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {0, -1, 0}, {0, -1, 0}, {-1, 1, 0}, {0, 1, 0}};
  Com<ID3D11Buffer> vb = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof(quad));
  UINT stride = 12, offset = 0;
  context->IASetInputLayout(layout.Get());
  context->IASetVertexBuffers(0, 1, vb.Addr(), &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vs.Get(), nullptr, 0);
  context->VSSetConstantBuffers(0, 1, cb.Addr());
  context->PSSetShader(ps.Get(), nullptr, 0);
  context->PSSetConstantBuffers(0, 1, cb.Addr());
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  // 200 instances; only instance 199, the last, lands on screen.
  context->DrawInstanced(6, 200, 0, 0);
  auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 12, 8), kBlue);  // instance 199, moved right
  EXPECT_EQ(At(texels, 3, 8), kBlack);
}

class Sampling : public Draw {
 protected:
  struct TexVertex {
    float pos[3];
    float uv[2];
  };
  void DrawTextured(ID3D11ShaderResourceView* image, ID3D11ShaderResourceView* cube, const float (&lookup)[4],
                    D3D11_FILTER filter, const char* entry = "PS") {
    Com<ID3DBlob> vsCode = Compile("texture.hlsl", "VS", "vs_5_0");
    Com<ID3D11VertexShader> vs = VertexShader(vsCode);
    Com<ID3D11PixelShader> ps = PixelShader("texture.hlsl", entry);
    const D3D11_INPUT_ELEMENT_DESC desc[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    Com<ID3D11InputLayout> layout = Layout(desc, 2, vsCode);
    // A full-target quad with texture coordinates 0 to 2: wrap repeats the texture.
    const TexVertex quad[6] = {{{-1, 1, 0}, {0, 0}},  {{1, 1, 0}, {2, 0}}, {{-1, -1, 0}, {0, 2}},
                               {{-1, -1, 0}, {0, 2}}, {{1, 1, 0}, {2, 0}}, {{1, -1, 0}, {2, 2}}};
    Com<ID3D11Buffer> vb = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof(quad));
    // 16 bytes: the four lookup floats.
    Com<ID3D11Buffer> cb = MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, lookup, 16);
    D3D11_SAMPLER_DESC sd{filter,
                          D3D11_TEXTURE_ADDRESS_WRAP,
                          D3D11_TEXTURE_ADDRESS_WRAP,
                          D3D11_TEXTURE_ADDRESS_WRAP,
                          0,
                          0,
                          D3D11_COMPARISON_NEVER,
                          {244, 66, 188, 1},
                          0,
                          D3D11_FLOAT32_MAX};
    Com<ID3D11SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(&sd, sampler.Put()), S_OK);
    UINT stride = sizeof(TexVertex), offset = 0;
    context->IASetInputLayout(layout.Get());
    context->IASetVertexBuffers(0, 1, vb.Addr(), &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs.Get(), nullptr, 0);
    context->PSSetShader(ps.Get(), nullptr, 0);
    context->PSSetConstantBuffers(0, 1, cb.Addr());
    // The image goes in slot 0 and the cube in slot 1. A null entry leaves that slot empty.
    ID3D11ShaderResourceView* views[] = {image, cube};
    context->PSSetShaderResources(0, 2, views);
    context->PSSetSamplers(0, 1, sampler.Addr());
    // Culling is off, so the quad's winding does not decide whether it is drawn.
    Com<ID3D11RasterizerState> noCull = Raster(D3D11_CULL_NONE, FALSE);
    context->RSSetState(noCull.Get());
    context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
    context->Draw(6, 0);
  }
};

TEST_F(Sampling, TwoDimensionalTextureWrapsAndPointFilters) {
  const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
  D3D11_TEXTURE2D_DESC td{
      2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // A 2 × 2 texture with a row pitch of 2 × 4 = 8 bytes.
  D3D11_SUBRESOURCE_DATA init{texels, 8, 0};
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(&td, &init, texture.Put()), S_OK);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), S_OK);
  const float lookup[4] = {0, 0, 0, 0};
  DrawTextured(srv.Get(), nullptr, lookup, D3D11_FILTER_MIN_MAG_MIP_POINT);
  auto out = ReadBack(target.Get()).texels;
  // Texel columns repeat every 8 pixels: 0 0 0 0 1 1 1 1 | 0 0 0 0 1 1 1 1 at 16 wide, uv 0..2.
  for (UINT x : {1u, 9u}) EXPECT_EQ(At(out, x, 1), kRed) << x;
  for (UINT x : {5u, 13u}) EXPECT_EQ(At(out, x, 1), kGreen) << x;
  // Row 5 falls in the texture's second row, first column: blue. At (13, 13), u = 13.5/16 × 2 ≈
  // 1.69 wraps to about 0.69, which is column 1, and v does the same: white.
  EXPECT_EQ(At(out, 1, 5), kBlue);
  EXPECT_EQ(At(out, 13, 13), kWhite);
}

TEST_F(Sampling, SwizzledFormatsReadAsTheirChannels) {
  struct Case {
    DXGI_FORMAT format;
    std::vector<uint8_t> texel;  // one texel, repeated
    uint32_t expected;
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0, 255, 255}, kRed},
      {DXGI_FORMAT_B8G8R8X8_UNORM, {255, 0, 0, 0}, kBlue},  // X ignored: alpha reads 1
      {DXGI_FORMAT_A8_UNORM, {255}, Rgba(0, 0, 0, 255)},
      {DXGI_FORMAT_B5G6R5_UNORM, {0x00, 0xF8}, kRed},                    // red in the top five bits
      {DXGI_FORMAT_B5G5R5A1_UNORM, {0x1F, 0x80}, kBlue},                 // blue in the low five, alpha on
      {DXGI_FORMAT_B4G4R4A4_UNORM, {0xF0, 0xF0}, Rgba(0, 255, 0, 255)},  // G in 4-7, A in 12-15
      {DXGI_FORMAT_R8G8_B8G8_UNORM, {255, 0, 0, 0}, kRed},               // R G0 B G1
      {DXGI_FORMAT_G8R8_G8B8_UNORM, {255, 0, 255, 0}, kGreen},           // G0 R G1 B
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 16; ++i) data.insert(data.end(), c.texel.begin(), c.texel.end());
    // The two pair formats hold two pixels per 4-byte entry, so a 4-wide row is 8 bytes.
    const bool packed = c.format == DXGI_FORMAT_R8G8_B8G8_UNORM || c.format == DXGI_FORMAT_G8R8_G8B8_UNORM;
    // Other formats use four texels of the case's size per row.
    UINT pitch = packed ? 8 : UINT(c.texel.size() * 4);
    D3D11_TEXTURE2D_DESC td{4, 4, 1, 1, c.format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init{data.data(), pitch, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&td, &init, texture.Put()), S_OK) << c.format;
    Com<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), S_OK);
    const float lookup[4] = {0, 0, 0, 0};
    DrawTextured(srv.Get(), nullptr, lookup, D3D11_FILTER_MIN_MAG_MIP_POINT);
    // Texel (8, 8), inside the uniform texture.
    EXPECT_EQ(ReadBack(target.Get()).texels[8 * kSize + 8], c.expected) << "format " << c.format;
  }
}

TEST_F(Sampling, CubeMapFacesAlongTheAxes) {
  const uint32_t faceColors[6] = {kRed, kGreen, kBlue, kWhite, Rgba(255, 255, 0), Rgba(0, 255, 255)};
  std::vector<uint32_t> faces[6];
  D3D11_SUBRESOURCE_DATA init[6];
  for (int f = 0; f < 6; ++f) {
    faces[f].assign(16, faceColors[f]);
    // Row pitch 16 = 4 texels × 4 bytes. Face order follows the cube layout: +X, −X, +Y, −Y, +Z,
    // −Z.
    init[f] = {faces[f].data(), 16, 0};
  }
  D3D11_TEXTURE2D_DESC td{4,
                          4,
                          1,
                          6,
                          DXGI_FORMAT_R8G8B8A8_UNORM,
                          {1, 0},
                          D3D11_USAGE_DEFAULT,
                          D3D11_BIND_SHADER_RESOURCE,
                          0,
                          D3D11_RESOURCE_MISC_TEXTURECUBE};
  Com<ID3D11Texture2D> cube;
  ASSERT_EQ(device->CreateTexture2D(&td, init, cube.Put()), S_OK);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(cube.Get(), nullptr, srv.Put()), S_OK);
  const float directions[6][4] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                                  {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    // The direction goes in the lookup constants, and the PSCube entry samples slot 1.
    DrawTextured(nullptr, srv.Get(), directions[f], D3D11_FILTER_MIN_MAG_MIP_LINEAR, "PSCube");
    EXPECT_EQ(ReadBack(target.Get()).texels[8 * kSize + 8], faceColors[f]) << "face " << f;
  }
}

TEST_F(Sampling, BlockCompressedMipLevels) {
  // BC1 blocks of one colour: colour0 = colour1 = the 5-6-5 value, all indices 0.
  auto block = [](uint16_t c) {
    // The two colour endpoints are equal and every 2-bit index is 0, so each texel of the block
    // decodes to colour0.
    return std::array<uint8_t, 8>{uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
  };
  const uint16_t levelColors[3] = {0xF800, 0x07E0, 0x001F};  // red, green, blue
  const uint32_t expected[3] = {kRed, kGreen, kBlue};
  std::vector<uint8_t> levels[3];
  D3D11_SUBRESOURCE_DATA init[3];
  for (int l = 0; l < 3; ++l) {
    // Blocks per side: 8/4 = 2 for level 0, 4/4 = 1 for level 1, and 2/4 = 0 raised to 1 for level
    // 2.
    UINT blocks = std::max(1u, (8u >> l) / 4);
    for (UINT b = 0; b < blocks * blocks; ++b) {
      auto bytes = block(levelColors[l]);
      levels[l].insert(levels[l].end(), bytes.begin(), bytes.end());
    }
    // Row pitch is blocks × 8 bytes, one row of BC1 blocks.
    init[l] = {levels[l].data(), blocks * 8, 0};
  }
  D3D11_TEXTURE2D_DESC td{8, 8, 3, 1, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                          0, 0};
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(&td, init, texture.Put()), S_OK);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), S_OK);
  for (int l = 0; l < 3; ++l) {
    // Only the fourth value changes between draws; it is set to the level whose colour is
    // expected.
    const float lookup[4] = {0, 0, 0, float(l)};
    DrawTextured(srv.Get(), nullptr, lookup, D3D11_FILTER_MIN_MAG_MIP_POINT);
    EXPECT_EQ(ReadBack(target.Get()).texels[3 * kSize + 3], expected[l]) << "level " << l;
  }
}

TEST_F(Draw, LineListDrawsOneRow) {
  // A horizontal line through the centre of row 4 (clip y = 1 - 9/16).
  const float y = 1.0f - 9.0f / kSize;
  std::vector<ColorVertex> line = {{{-1, y, 0}, {0, 1, 0, 1}}, {{1, y, 0}, {0, 1, 0, 1}}};
  BindColorPipeline(context.Get(), line);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  context->Draw(2, 0);
  auto texels = ReadBack(target.Get()).texels;
  int lit = 0;
  for (UINT x = 0; x < kSize; ++x) lit += At(texels, x, 4) == kGreen;
  // One texel may be left out, at an end where the line rasterization rules exclude an endpoint.
  EXPECT_GE(lit, int(kSize) - 1);
  for (UINT row : {0u, 2u, 6u, 12u})
    for (UINT x = 0; x < kSize; ++x) EXPECT_EQ(At(texels, x, row), kBlack) << x << "," << row;
}

TEST_F(Draw, ConstantBufferUpdatedBetweenTwoDraws) {
  Com<ID3DBlob> vsCode = Compile("tint.hlsl", "VS", "vs_5_0");
  Com<ID3D11VertexShader> vs = VertexShader(vsCode);
  Com<ID3D11PixelShader> ps = PixelShader("tint.hlsl");
  Com<ID3D11InputLayout> layout = Layout(kPositionLayout, 1, vsCode);
  const float quad[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {0, -1, 0}, {0, -1, 0}, {-1, 1, 0}, {0, 1, 0}};
  Com<ID3D11Buffer> vb = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof(quad));
  // 32 bytes with no initial data. Both halves are written before the first draw.
  Com<ID3D11Buffer> cb = MakeBuffer(D3D11_BIND_CONSTANT_BUFFER, nullptr, 32);
  UINT stride = 12, offset = 0;
  context->IASetInputLayout(layout.Get());
  context->IASetVertexBuffers(0, 1, vb.Addr(), &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vs.Get(), nullptr, 0);
  context->PSSetShader(ps.Get(), nullptr, 0);
  context->VSSetConstantBuffers(0, 1, cb.Addr());
  context->PSSetConstantBuffers(0, 1, cb.Addr());
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  // first is red with no offset; second is blue with an x offset of 1, which moves it to the right
  // half.
  const float first[8] = {1, 0, 0, 1, 0, 0, 0, 0}, second[8] = {0, 0, 1, 1, 1, 0, 0, 0};
  context->UpdateSubresource(cb.Get(), 0, nullptr, first, 0, 0);
  context->Draw(6, 0);
  context->UpdateSubresource(cb.Get(), 0, nullptr, second, 0, 0);
  context->Draw(6, 0);
  auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 3, 8), kRed);
  EXPECT_EQ(At(texels, 12, 8), kBlue);
  // The buffer keeps the last contents after the work is submitted.
  const std::vector<uint8_t> bytes = ReadBuffer(cb.Get());
  ASSERT_EQ(bytes.size(), 32u);
  // The buffer holds the second update, the one written last.
  EXPECT_EQ(std::memcmp(bytes.data(), second, 32), 0);
}

// The viewport, the scissor rectangle and the blend factor each draw sets take effect for
// that draw, also when one returns to an earlier value, all in one submission.
TEST_F(Draw, ViewportScissorAndBlendFactorFollowEachDraw) {
  const float kW[4] = {1, 1, 1, 1};
  BindColorPipeline(context.Get(), Rect(-1, -1, 1, 1, 0, kW));
  D3D11_BLEND_DESC bd{};
  // Source times blend factor plus zero: the white quad comes out as the factor's colour.
  bd.RenderTarget[0] = {TRUE,
                        D3D11_BLEND_BLEND_FACTOR,
                        D3D11_BLEND_ZERO,
                        D3D11_BLEND_OP_ADD,
                        D3D11_BLEND_ONE,
                        D3D11_BLEND_ZERO,
                        D3D11_BLEND_OP_ADD,
                        D3D11_COLOR_WRITE_ENABLE_ALL};
  Com<ID3D11BlendState> bs;
  ASSERT_EQ(device->CreateBlendState(&bd, bs.Put()), S_OK);
  context->RSSetState(Raster(D3D11_CULL_NONE, FALSE, TRUE).Get());
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  // h = 8, the side of one quadrant in pixels.
  constexpr float h = kSize / 2.0f;
  const D3D11_RECT all{0, 0, kSize, kSize};
  struct Step {
    D3D11_VIEWPORT quadrant;
    const float* factor;
    D3D11_RECT scissor;
  } steps[] = {
      {{0, 0, h, h, 0, 1}, kR, all},
      {{h, 0, h, h, 0, 1}, kG, all},
      {{0, h, h, h, 0, 1}, kR, all},                           // back to the first factor
      {{h, h, h, h, 0, 1}, kR, {0, 0, kSize * 3 / 4, kSize}},  // the left half of the quadrant
  };
  for (const Step& s : steps) {
    context->RSSetViewports(1, &s.quadrant);
    context->RSSetScissorRects(1, &s.scissor);
    context->OMSetBlendState(bs.Get(), s.factor, 0xffffffff);
    context->Draw(6, 0);
  }
  const auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 3, 3), kRed);
  EXPECT_EQ(At(texels, 12, 3), kGreen);
  EXPECT_EQ(At(texels, 3, 12), kRed);
  EXPECT_EQ(At(texels, 10, 12), kRed);
  EXPECT_EQ(At(texels, 14, 12), kBlack);
}

// Clears and vertex-buffer updates between draws on the bound targets take effect in
// order (they are done inside the render pass, which goes on around them).
TEST_F(Draw, ClearsAndVertexUpdatesBetweenDrawsKeepTheirOrder) {
  WithDepth();
  BindColorPipeline(context.Get(), Rect(-1, -1, 1, 1, 0.3f, kR));
  D3D11_DEPTH_STENCIL_DESC dd{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, kKeep, kKeep};
  Com<ID3D11DepthStencilState> ds;
  ASSERT_EQ(device->CreateDepthStencilState(&dd, ds.Put()), S_OK);
  context->OMSetDepthStencilState(ds.Get(), 0);
  context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
  // Red at 0.3 fills the target and writes depth 0.3.
  context->Draw(6, 0);
  // Without the depth clear, nothing after the red square (at 0.3) would pass.
  context->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
  const auto green = Rect(-1, -1, 1, 1, 0.5f, kG);
  // Writes into colorVb, which is still the bound vertex buffer.
  context->UpdateSubresource(colorVb.Get(), 0, nullptr, green.data(), 0, 0);
  // Green at 0.5 passes against the cleared 1.0 and leaves depth 0.5.
  context->Draw(6, 0);
  // The colour clear hides the green; the left half is drawn again, nearer than it.
  const float black[4] = {0, 0, 0, 1};
  context->ClearRenderTargetView(rtv.Get(), black);
  const auto blueLeft = Rect(-1, -1, 0, 1, 0.4f, kB);
  context->UpdateSubresource(colorVb.Get(), 0, nullptr, blueLeft.data(), 0, 0);
  // Blue at 0.4 passes against 0.5 on the left. The right stays black from the colour clear.
  context->Draw(6, 0);
  const auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 2, 8), kBlue);
  EXPECT_EQ(At(texels, 12, 8), kBlack);
}

// Two rectangles side by side, the left half of the target and the right: one vertex
// buffer's contents, a half of it for each rectangle.
std::vector<ColorVertex> Halves(const float (&left)[4], const float (&right)[4]) {
  // Vertices 0 to 5 are the left rectangle and 6 to 11 the right, each 6 × 28 = 168 bytes.
  std::vector<ColorVertex> v = Rect(-1, -1, 0, 1, 0.5f, left);
  const auto r = Rect(0, -1, 1, 1, 0.5f, right);
  v.insert(v.end(), r.begin(), r.end());
  return v;
}

// The raw bytes of the vertices, to compare with ReadBuffer's result.
std::vector<uint8_t> Bytes(const std::vector<ColorVertex>& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  return {p, p + v.size() * sizeof(ColorVertex)};
}

// A vertex buffer updated whole and then left alone through several submissions, each
// after another buffer's update and a wait for the GPU (so that ring memory nothing holds
// is handed out again), shows its latest contents to every later use.
TEST_F(Draw, WholeUpdatesLastThroughLaterSubmissions) {
  const auto redRed = Halves(kR, kR), greenBlue = Halves(kG, kB), redBlue = Halves(kR, kB);
  // bytes = 12 × 28 = 336 and half = 168: the right rectangle starts at byte 168.
  const UINT bytes = UINT(redRed.size() * sizeof(ColorVertex)), half = bytes / 2;
  Com<ID3D11Buffer> vb, other;
  struct Case {
    const char* use;
    // Returns the buffer that must now hold `expected`.
    std::function<ID3D11Buffer*()> run;  // the buffer that must now hold `expected`
    std::vector<ColorVertex> expected;
    uint32_t left, right;  // drawn from that buffer
  } cases[] = {
      {"draw with it", [&] { return vb.Get(); }, greenBlue, kGreen, kBlue},
      {"copy it whole",
       [&] {
         context->CopyResource(other.Get(), vb.Get());
         return other.Get();
       },
       greenBlue, kGreen, kBlue},
      {"copy its right half",
       [&] {
         // Bytes 168 to 336 of vb go to the same place in other, whose left half is still red.
         const D3D11_BOX box{half, 0, 0, bytes, 1, 1};
         context->CopySubresourceRegion(other.Get(), 0, half, 0, 0, vb.Get(), 0, &box);
         return other.Get();
       },
       redBlue, kRed, kBlue},
      {"update its left half",
       [&] {
         const D3D11_BOX box{0, 0, 0, half, 1, 1};
         // The first 168 bytes of redRed, its red left rectangle, overwrite vb's green left half.
         context->UpdateSubresource(vb.Get(), 0, &box, redRed.data(), 0, 0);
         return vb.Get();
       },
       redBlue, kRed, kBlue},
  };
  BindColorPipeline(context.Get(), redRed);
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  const UINT stride = sizeof(ColorVertex), offset = 0;
  for (const Case& c : cases) {
    // Both buffers are made again for each case, so no case sees what an earlier one left.
    vb = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, redRed.data(), bytes);
    other = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, redRed.data(), bytes);
    // The update under test; nothing touches vb again until the case runs.
    context->UpdateSubresource(vb.Get(), 0, nullptr, greenBlue.data(), 0, 0);
    for (int i = 0; i < 3; ++i) {
      context->UpdateSubresource(other.Get(), 0, nullptr, redRed.data(), 0, 0);
      ReadBuffer(other.Get());  // submits and waits
    }
    ID3D11Buffer* result = c.run();
    EXPECT_EQ(ReadBuffer(result), Bytes(c.expected)) << c.use;
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    // The buffer the case returned is bound and drawn, so the check covers drawing from it as well
    // as reading it back.
    context->IASetVertexBuffers(0, 1, &result, &stride, &offset);
    context->Draw(12, 0);
    const auto texels = ReadBack(target.Get()).texels;
    EXPECT_EQ(At(texels, 3, 8), c.left) << c.use;
    EXPECT_EQ(At(texels, 12, 8), c.right) << c.use;
  }
}

// A buffer released while its contents are in the ring, after a draw that reads them:
// the draw still sees them, though the same recording then updates another buffer.
TEST_F(Draw, BufferReleasedWhileItsContentsAreInTheRing) {
  const auto redRed = Halves(kR, kR), greenBlue = Halves(kG, kB), blueGreen = Halves(kB, kG);
  const UINT bytes = UINT(redRed.size() * sizeof(ColorVertex));
  BindColorPipeline(context.Get(), redRed);
  Com<ID3D11Buffer> other = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, redRed.data(), bytes);
  // Updates the buffer BindColorPipeline bound to green-blue.
  context->UpdateSubresource(colorVb.Get(), 0, nullptr, greenBlue.data(), 0, 0);
  ASSERT_EQ(ReadBuffer(colorVb.Get()), Bytes(greenBlue));  // submits and waits
  context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
  context->Draw(12, 0);
  ID3D11Buffer* none = nullptr;
  const UINT stride = 0, offset = 0;
  // Unbinding leaves colorVb as the only reference the test holds.
  context->IASetVertexBuffers(0, 1, &none, &stride, &offset);
  // The buffer is released after the draw that reads it was recorded, and before submission.
  colorVb.Reset();
  // Another update in the same recording, which must not take the released buffer's contents.
  context->UpdateSubresource(other.Get(), 0, nullptr, blueGreen.data(), 0, 0);
  const auto texels = ReadBack(target.Get()).texels;
  EXPECT_EQ(At(texels, 3, 8), kGreen);
  EXPECT_EQ(At(texels, 12, 8), kBlue);
  EXPECT_EQ(ReadBuffer(other.Get()), Bytes(blueGreen));
}

}  // namespace

// A clear outside the render pass waits for the target's next use; every kind of use sees
// the cleared contents, and what it does afterwards.
TEST_F(Sampling, ClearsReachEveryNextUseOfTheTarget) {
  const float red[4] = {1, 0, 0, 1};
  const auto greenLeft = Rect(-1, -1, 0, 1, 0.5f, kG);
  struct Case {
    const char* use;
    // Clears, then uses; the result is in `target`.
    std::function<void()> run;  // clears, then uses; the result is in `target`
    uint32_t left, right;
  } cases[] = {
      {"draw into it",
       [&] {
         context->ClearRenderTargetView(rtv.Get(), red);
         BindColorPipeline(context.Get(), greenLeft);
         context->OMSetRenderTargets(1, rtv.Addr(), nullptr);
         context->Draw(6, 0);
       },
       kGreen, kRed},
      {"copy it",
       [&] {
         Com<ID3D11Texture2D> other = MakeTarget(kSize, kSize);
         Com<ID3D11RenderTargetView> otherRtv = Rtv(other);
         context->ClearRenderTargetView(otherRtv.Get(), red);
         context->CopyResource(target.Get(), other.Get());
       },
       kRed, kRed},
      {"resolve it",
       [&] {
         Com<ID3D11Texture2D> msaa = MakeTarget(kSize, kSize, 4);
         Com<ID3D11RenderTargetView> msaaRtv = Rtv(msaa);
         context->ClearRenderTargetView(msaaRtv.Get(), red);
         context->ResolveSubresource(target.Get(), 0, msaa.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
       },
       kRed, kRed},
      {"sample it",
       [&] {
         // Bound for both rendering and sampling, so it can be cleared and then read by the
         // texture shader.
         Com<ID3D11Texture2D> image = MakeTarget(kSize, kSize, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                 D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
         Com<ID3D11RenderTargetView> imageRtv = Rtv(image);
         Com<ID3D11ShaderResourceView> srv;
         ASSERT_EQ(device->CreateShaderResourceView(image.Get(), nullptr, srv.Put()), S_OK);
         const float blue[4] = {0, 0, 1, 1};
         context->ClearRenderTargetView(imageRtv.Get(), blue);
         const float lookup[4] = {0, 0, 0, 0};
         DrawTextured(srv.Get(), nullptr, lookup, D3D11_FILTER_MIN_MAG_MIP_POINT);
         // Leaves shader-resource slot 0 empty once the draw is recorded.
         context->PSSetShaderResources(0, 1, std::array<ID3D11ShaderResourceView*, 1>{}.data());
       },
       kBlue, kBlue},
      {"clear only the depth, then test the stencil drawn before",
       [&] {
         // Replaces the fixture's depth texture and view with a fresh one, cleared to depth 1.0
         // and stencil 0.
         WithDepth();
         D3D11_DEPTH_STENCIL_DESC dd{
             FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, TRUE, 0xff, 0xff, kKeep, kKeep};
         dd.FrontFace = dd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_REPLACE,
                                       D3D11_COMPARISON_ALWAYS};
         Com<ID3D11DepthStencilState> mark, test;
         ASSERT_EQ(device->CreateDepthStencilState(&dd, mark.Put()), S_OK);
         // The test state turns depth on with LESS and checks for stencil equal to the reference.
         dd.DepthEnable = TRUE;
         dd.DepthFunc = D3D11_COMPARISON_LESS;
         dd.FrontFace = dd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                       D3D11_COMPARISON_EQUAL};
         ASSERT_EQ(device->CreateDepthStencilState(&dd, test.Put()), S_OK);
         BindColorPipeline(context.Get(), Rect(-1, -1, 0, 1, 0.5f, kB));
         context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
         context->OMSetDepthStencilState(mark.Get(), 1);
         context->Draw(6, 0);  // stencil 1 on the left
         context->Flush();     // which ends the render pass
         // Only depth is cleared, to 0.6, so the stencil of 1 on the left survives.
         context->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_DEPTH, 0.6f, 0);
         context->ClearRenderTargetView(rtv.Get(), red);
         BindColorPipeline(context.Get(), Rect(-1, -1, 1, 1, 0.5f, kG));
         context->OMSetRenderTargets(1, rtv.Addr(), dsv.Get());
         context->OMSetDepthStencilState(test.Get(), 1);
         // Green at 0.5 passes depth against 0.6. Only the left, where the stencil is 1, passes
         // the stencil test, so the right keeps the red clear.
         context->Draw(6, 0);  // green where the stencil is 1 and nearer than the cleared depth
       },
       kGreen, kRed},
  };
  for (const Case& c : cases) {
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    c.run();
    const auto texels = ReadBack(target.Get()).texels;
    EXPECT_EQ(At(texels, 3, 8), c.left) << c.use;
    EXPECT_EQ(At(texels, 12, 8), c.right) << c.use;
    // ClearState drops every binding and the viewport, so the viewport is set again. Each case
    // rebinds its own pipeline.
    context->ClearState();
    Viewport(context.Get(), kSize, kSize);
  }
}
