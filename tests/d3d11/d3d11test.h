// Shared helpers of the Direct3D 11 tests, over the toolkit's device fixture: shaders
// compiled from tests/d3d11/shaders, resources and views, and geometry.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/gpu.h"

using zr::test::Com;
using zr::test::Rgba;

constexpr uint32_t kBlack = Rgba(0, 0, 0), kRed = Rgba(255, 0, 0), kGreen = Rgba(0, 255, 0), kBlue = Rgba(0, 0, 255),
                   kWhite = Rgba(255, 255, 255);

// 12 bytes of position then 16 of colour, a 28-byte stride that kColorLayout's appended offsets
// must match.
struct ColorVertex {
  float pos[3];
  float color[4];
};

// Appended offsets place COLOR right after the 12-byte position.
inline const D3D11_INPUT_ELEMENT_DESC kColorLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
// Position only, at offset 0. The tint and matrix shaders read vertex buffers of 12-byte positions
// with this layout.
inline const D3D11_INPUT_ELEMENT_DESC kPositionLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// A rectangle in clip space as two clockwise triangles (six vertices), at depth z.
inline std::vector<ColorVertex> Rect(float x0, float y0, float x1, float y1, float z, const float (&c)[4]) {
  auto v = [&](float x, float y) { return ColorVertex{{x, y, z}, {c[0], c[1], c[2], c[3]}}; };
  // With y up, each triple runs bottom-left, top-left, bottom-right or bottom-right, top-left,
  // top-right. Swapping the last two vertices of each triple reverses its winding.
  return {v(x0, y0), v(x0, y1), v(x1, y0), v(x1, y0), v(x0, y1), v(x1, y1)};
}

class D3D11Test : public zr::test::DeviceTest {
 protected:
  Com<ID3DBlob> Compile(const char* file, const char* entry, const char* profile) {
    std::string path = std::string(ZR_D3D11_TEST_SHADERS) + "/" + file;
    // Each char is copied into a wchar_t, which keeps an ASCII path the same.
    std::wstring wide(path.begin(), path.end());
    Com<ID3DBlob> code, errors;
    HRESULT hr = D3DCompileFromFile(wide.c_str(), nullptr, nullptr, entry, profile, 0, 0, code.Put(), errors.Put());
    // A compile failure is recorded without stopping the test. The compiler's messages are added
    // when there are any, and code can come back null.
    EXPECT_EQ(hr, S_OK) << file << " " << entry << ": "
                        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    return code;
  }
  Com<ID3D11VertexShader> VertexShader(const Com<ID3DBlob>& code) {
    Com<ID3D11VertexShader> vs;
    EXPECT_EQ(device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, vs.Put()), S_OK);
    return vs;
  }
  Com<ID3D11PixelShader> PixelShader(const char* file, const char* entry = "PS") {
    Com<ID3DBlob> code = Compile(file, entry, "ps_5_0");
    Com<ID3D11PixelShader> ps;
    // The shader is created only when compiling gave code, so a failed compile returns a null
    // shader.
    if (code) {
      EXPECT_EQ(device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, ps.Put()), S_OK);
    }
    return ps;
  }
  Com<ID3D11InputLayout> Layout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const Com<ID3DBlob>& vs) {
    Com<ID3D11InputLayout> layout;
    EXPECT_EQ(device->CreateInputLayout(elements, count, vs->GetBufferPointer(), vs->GetBufferSize(), layout.Put()),
              S_OK);
    return layout;
  }
  Com<ID3D11Buffer> MakeBuffer(UINT bind, const void* data, UINT size, D3D11_USAGE usage = D3D11_USAGE_DEFAULT) {
    // Only dynamic buffers get CPU write access, which is what a WRITE_DISCARD map needs; every
    // other usage gets none.
    D3D11_BUFFER_DESC desc{size, usage, bind, usage == D3D11_USAGE_DYNAMIC ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u, 0, 0};
    D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    Com<ID3D11Buffer> buffer;
    // A null data pointer creates the buffer with no initial contents. Otherwise the buffer's size
    // says how many bytes are read from data.
    EXPECT_EQ(device->CreateBuffer(&desc, data ? &init : nullptr, buffer.Put()), S_OK);
    return buffer;
  }
  Com<ID3D11Texture2D> MakeTarget(UINT width, UINT height, UINT samples = 1,
                                  DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                  UINT bind = D3D11_BIND_RENDER_TARGET) {
    // One level and one array slice. samples becomes the sample count, with quality 0.
    D3D11_TEXTURE2D_DESC desc{width, height, 1, 1, format, {samples, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.Put()), S_OK);
    return texture;
  }
  Com<ID3D11RenderTargetView> Rtv(const Com<ID3D11Texture2D>& texture) {
    Com<ID3D11RenderTargetView> view;
    EXPECT_EQ(device->CreateRenderTargetView(texture.Get(), nullptr, view.Put()), S_OK);
    return view;
  }
  void Viewport(ID3D11DeviceContext* ctx, float width, float height) {
    D3D11_VIEWPORT vp{0, 0, width, height, 0, 1};
    ctx->RSSetViewports(1, &vp);
  }
  // Binds the colour shaders with their layout and `vertices` as a triangle list.
  void BindColorPipeline(ID3D11DeviceContext* ctx, const std::vector<ColorVertex>& vertices) {
    // The shaders and layout are compiled once per fixture and kept in the members. Only the
    // vertex buffer is made again on each call.
    if (!colorVs) {
      Com<ID3DBlob> code = Compile("color.hlsl", "VS", "vs_5_0");
      colorVs = VertexShader(code);
      colorPs = PixelShader("color.hlsl");
      colorLayout = Layout(kColorLayout, 2, code);
    }
    // The new buffer replaces colorVb. Tests that later update colorVb change the buffer bound
    // here.
    colorVb = MakeBuffer(D3D11_BIND_VERTEX_BUFFER, vertices.data(), UINT(vertices.size() * sizeof(ColorVertex)));
    UINT stride = sizeof(ColorVertex), offset = 0;
    ctx->IASetInputLayout(colorLayout.Get());
    ctx->IASetVertexBuffers(0, 1, colorVb.Addr(), &stride, &offset);
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ctx->VSSetShader(colorVs.Get(), nullptr, 0);
    ctx->PSSetShader(colorPs.Get(), nullptr, 0);
  }

  // Filled on the first BindColorPipeline call; colorVb is the vertex buffer bound last.
  Com<ID3D11VertexShader> colorVs;
  Com<ID3D11PixelShader> colorPs;
  Com<ID3D11InputLayout> colorLayout;
  Com<ID3D11Buffer> colorVb;
};
