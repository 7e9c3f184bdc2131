// The swap chain as the engine uses it, the same with or without a display: the back
// buffer drawn, read back and presented; resizing refused while the back buffer is
// referenced; a minimised window; calls DXGI refuses.
#include <functional>

#include "swapchain/swapchain_fixture.h"

namespace swapchaintest {
namespace {

// With all four sizes equal, the description must report 64 x 48 with 8 samples in R8G8B8A8.
SWAPCHAIN_TEST(DrawnBackBufferReadsBackAndIsWhatPresentShows) {
  Make(64, 48, 64, 48);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 64u);
  EXPECT_EQ(desc.BufferDesc.Height, 48u);
  EXPECT_EQ(desc.SampleDesc.Count, 8u);
  EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);

  // The read-back checks expect blue at x = 8 and the frame's colour at x = 56 on row 24, with
  // both kGreen here and kRed below.
  DrawFrame(kGreen);
  Com<ID3D11Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), back.PutVoid()), S_OK);
  Image drawn = ReadBack(back.Get());
  ASSERT_EQ(drawn.width, 64u);
  ASSERT_EQ(drawn.height, 48u);
  EXPECT_EQ(drawn.At(8, 24), kBlueTexel);
  EXPECT_EQ(drawn.At(56, 24), kGreenTexel);

  EXPECT_EQ(chain->Present(0, 0), S_OK);
  // Presented returns what the last Present showed, and it must equal the read-back image texel
  // for texel.
  Image shown = Presented(chain.Get());
  EXPECT_EQ(shown.width, 64u);
  EXPECT_EQ(shown.height, 48u);
  EXPECT_EQ(shown.texels, drawn.texels);

  // The next frame, presented with vertical sync, replaces it.
  back.Reset();
  DrawFrame(kRed);
  // Sync interval 1 waits for vertical sync; the new frame must still replace the old one at x =
  // 56 while x = 8 stays blue.
  EXPECT_EQ(chain->Present(1, 0), S_OK);
  shown = Presented(chain.Get());
  EXPECT_EQ(shown.At(56, 24), kRedTexel);
  EXPECT_EQ(shown.At(8, 24), kBlueTexel);
  UINT count = 0;
  EXPECT_EQ(chain->GetLastPresentCount(&count), S_OK);
  // Two Present calls have succeeded, one per frame, so the count is 2.
  EXPECT_EQ(count, 2u);
}

// Buffer sizes of 0, 0 must take the 80 x 40 given by the first two arguments, both in the swap
// chain's description and in the back buffer texture itself.
SWAPCHAIN_TEST(ZeroSizeTakesTheClientArea) {
  Make(80, 40, 0, 0);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 80u);
  EXPECT_EQ(desc.BufferDesc.Height, 40u);
  Com<ID3D11Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), back.PutVoid()), S_OK);
  D3D11_TEXTURE2D_DESC td{};
  back->GetDesc(&td);
  EXPECT_EQ(td.Width, 80u);
  EXPECT_EQ(td.Height, 40u);
  EXPECT_EQ(td.SampleDesc.Count, 8u);
  // The engine draws into the back buffer through a render target view, so the texture must carry
  // the render-target bind flag.
  EXPECT_NE(td.BindFlags & D3D11_BIND_RENDER_TARGET, 0u);
}

// One way of keeping the back buffer referenced: `hold` takes a reference and returns
// what lets go of it again.
struct Holder {
  // Names the case in the SCOPED_TRACE of the test below.
  const char* what;
  // Receives the device, the immediate context, a deferred context and the back buffer, takes one
  // reference of its own kind, and returns the call that releases exactly that reference; the
  // caller's own pointer to the back buffer is released before the returned call runs.
  std::function<std::function<void()>(ID3D11Device*, ID3D11DeviceContext* immediate, ID3D11DeviceContext* deferred,
                                      ID3D11Texture2D* back)>
      hold;
};

// Creates a view over the whole back buffer with the default description; a failure is recorded,
// and the null view is still returned.
ID3D11RenderTargetView* ViewOn(ID3D11Device* device, ID3D11Texture2D* back) {
  ID3D11RenderTargetView* rtv = nullptr;
  EXPECT_EQ(device->CreateRenderTargetView(back, nullptr, &rtv), S_OK);
  return rtv;
}

// Each entry is tried in turn by the test below, each on the buffers left by the previous entry's
// successful resize.
const Holder kHolders[] = {
    {"the application's pointer",
     [](ID3D11Device*, ID3D11DeviceContext*, ID3D11DeviceContext*, ID3D11Texture2D* back) {
       // An extra reference on the texture itself, outliving the test's Com.
       back->AddRef();
       return std::function<void()>([back] { back->Release(); });
     }},
    {"a view on it",
     [](ID3D11Device* device, ID3D11DeviceContext*, ID3D11DeviceContext*, ID3D11Texture2D* back) {
       // The view holds the texture, so the texture stays referenced until the view is released.
       ID3D11RenderTargetView* rtv = ViewOn(device, back);
       return std::function<void()>([rtv] { rtv->Release(); });
     }},
    {"a view bound on the immediate context",
     [](ID3D11Device* device, ID3D11DeviceContext* immediate, ID3D11DeviceContext*, ID3D11Texture2D* back) {
       ID3D11RenderTargetView* rtv = ViewOn(device, back);
       // The context holds the bound view, so releasing the test's reference below leaves the
       // binding as the only holder; unbinding in the returned call drops it.
       immediate->OMSetRenderTargets(1, &rtv, nullptr);
       rtv->Release();
       return std::function<void()>([immediate] { immediate->OMSetRenderTargets(0, nullptr, nullptr); });
     }},
    // The engine's frame and resize: the deferred context keeps its state from one list to
    // the next, and a resize records the unbinding of the targets before ResizeBuffers.
    {"a view bound on a deferred context that kept its state",
     [](ID3D11Device* device, ID3D11DeviceContext* immediate, ID3D11DeviceContext* deferred, ID3D11Texture2D* back) {
       ID3D11RenderTargetView* rtv = ViewOn(device, back);
       deferred->OMSetRenderTargets(1, &rtv, nullptr);
       deferred->ClearRenderTargetView(rtv, kGreen);
       ID3D11CommandList* list = nullptr;
       // TRUE keeps the deferred context's state after the list is finished, so the view stays
       // bound there after rtv is released, as it does between the engine's frames.
       EXPECT_EQ(deferred->FinishCommandList(TRUE, &list), S_OK);
       // TRUE restores the immediate context's own state after the list runs, so only the deferred
       // context keeps the binding.
       immediate->ExecuteCommandList(list, TRUE);
       list->Release();
       rtv->Release();
       // Recording the unbinding on the deferred context, as the engine's resize does, lets go of
       // the view; nothing more is executed.
       return std::function<void()>([deferred] { deferred->OMSetRenderTargets(0, nullptr, nullptr); });
     }},
    {"a command list that names a view on it",
     [](ID3D11Device* device, ID3D11DeviceContext*, ID3D11DeviceContext* deferred, ID3D11Texture2D* back) {
       ID3D11RenderTargetView* rtv = ViewOn(device, back);
       deferred->OMSetRenderTargets(1, &rtv, nullptr);
       deferred->ClearRenderTargetView(rtv, kGreen);
       ID3D11CommandList* list = nullptr;
       // FALSE clears the deferred context's state, so the finished list is what still names the
       // view, and releasing the list lets go.
       EXPECT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
       rtv->Release();
       return std::function<void()>([list] { list->Release(); });
     }},
};

SWAPCHAIN_TEST(ResizeBuffersRefusesWhileTheBackBufferIsReferenced) {
  Make(64, 48, 64, 48);
  Com<ID3D11DeviceContext> deferred;
  // One deferred context serves every holder; the fourth holder's binding is undone by its own
  // release call before the fifth runs.
  ASSERT_EQ(device->CreateDeferredContext(0, deferred.Put()), S_OK);
  UINT width = 64;
  // Width shrinks by 8 on each successful resize, 64, 56, 48, 40, 32, and ends at 24 after the
  // five holders.
  for (const Holder& holder : kHolders) {
    SCOPED_TRACE(holder.what);
    std::function<void()> letGo;
    {
      Com<ID3D11Texture2D> back;
      ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), back.PutVoid()), S_OK);
      // The block ends the test's own reference, so what keeps the buffer referenced is only what
      // the holder took.
      letGo = holder.hold(device.Get(), context.Get(), deferred.Get(), back.Get());
    }
    DebugOutput output;
    // While held, the resize to the next width must be refused, must write a first debug line
    // naming ResizeBuffers, and must leave the width as it was.
    EXPECT_EQ(chain->ResizeBuffers(0, width - 8, 40, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
    ASSERT_FALSE(output.Lines().empty());
    EXPECT_NE(output.Lines()[0].find("ResizeBuffers"), std::string::npos) << output.Lines()[0];
    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_EQ(chain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, width);

    // Once the holder lets go, the same resize succeeds and keeps the format and sample count,
    // since DXGI_FORMAT_UNKNOWN and a buffer count of 0 keep what was there.
    letGo();
    width -= 8;
    EXPECT_EQ(chain->ResizeBuffers(0, width, 40, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    ASSERT_EQ(chain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, width);
    EXPECT_EQ(desc.BufferDesc.Height, 40u);
    EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.SampleDesc.Count, 8u);
  }
  // The new buffer is drawn and presented at its size.
  DrawFrame(kGreen);
  // After the last resize the buffer is 24 x 40, so x = width - 2 = 22 lies inside the right part
  // drawn in the frame colour.
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  Image shown = Presented(chain.Get());
  EXPECT_EQ(shown.width, width);
  EXPECT_EQ(shown.height, 40u);
  EXPECT_EQ(shown.At(width - 2, 20), kGreenTexel);
}

SWAPCHAIN_TEST(MinimisedWindowIsNotPresentedToAndResizesToOnePixel) {
  Make(64, 48, 0, 0);
  DrawFrame(kGreen);
  EXPECT_EQ(chain->Present(0, 0), S_OK);

  // A minimised window is occluded: the test present, a plain present and a present with vertical
  // sync all return DXGI_STATUS_OCCLUDED rather than failing.
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(chain->Present(0, DXGI_PRESENT_TEST), DXGI_STATUS_OCCLUDED);
  EXPECT_EQ(chain->Present(0, 0), DXGI_STATUS_OCCLUDED);
  EXPECT_EQ(chain->Present(1, 0), DXGI_STATUS_OCCLUDED);
  // The engine resizes to the zero-sized client area.
  EXPECT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  // A zero-sized client area gives a 1 x 1 buffer, which can still be drawn into.
  EXPECT_EQ(desc.BufferDesc.Width, 1u);
  EXPECT_EQ(desc.BufferDesc.Height, 1u);
  DrawFrame(kRed);
  // Presenting while minimised stays occluded after the resize.
  EXPECT_EQ(chain->Present(0, 0), DXGI_STATUS_OCCLUDED);

  ShowWindow(window, SW_RESTORE);
  // After restoring, sizes of 0, 0 take the 64 x 48 client area again, and the test present
  // reports S_OK before a real present shows the frame.
  EXPECT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  ASSERT_EQ(chain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 64u);
  EXPECT_EQ(desc.BufferDesc.Height, 48u);
  DrawFrame(kRed);
  EXPECT_EQ(chain->Present(0, DXGI_PRESENT_TEST), S_OK);
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  Image shown = Presented(chain.Get());
  EXPECT_EQ(shown.width, 64u);
  EXPECT_EQ(shown.At(60, 24), kRedTexel);
}

SWAPCHAIN_TEST(RefusedCalls) {
  Make(32, 32, 32, 32);
  void* out = nullptr;
  // Sync intervals run from 0 to 4, so 5 is refused.
  EXPECT_EQ(chain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
  // Only buffer 0 is handed out; the refused call leaves out null.
  EXPECT_EQ(chain->GetBuffer(1, __uuidof(ID3D11Texture2D), &out), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(out, nullptr);
  // The back buffer is a texture, so asking for a buffer interface gives E_NOINTERFACE rather than
  // a refused call.
  EXPECT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Buffer), &out), E_NOINTERFACE);
  // A depth format cannot be a back buffer format, and 17 buffers is beyond the 16 that DXGI
  // allows.
  EXPECT_EQ(chain->ResizeBuffers(0, 16, 16, DXGI_FORMAT_D24_UNORM_S8_UINT, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain->ResizeBuffers(17, 16, 16, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  // Going full screen by call is not available, while leaving it is accepted.
  EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
  EXPECT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
  Com<ID3D11Device> owner;
  // GetDevice returns the very device the chain was made with.
  EXPECT_EQ(chain->GetDevice(__uuidof(ID3D11Device), owner.PutVoid()), S_OK);
  EXPECT_EQ(owner.Get(), device.Get());

  struct Bad {
    const char* what;
    void (*change)(DXGI_SWAP_CHAIN_DESC&);
  };
  const Bad bad[] = {
      {"no window", [](DXGI_SWAP_CHAIN_DESC& d) { d.OutputWindow = nullptr; }},
      {"no buffers", [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferCount = 0; }},
      {"a depth format", [](DXGI_SWAP_CHAIN_DESC& d) { d.BufferDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT; }},
      {"a sample quality", [](DXGI_SWAP_CHAIN_DESC& d) { d.SampleDesc.Quality = 1; }},
      {"no samples", [](DXGI_SWAP_CHAIN_DESC& d) { d.SampleDesc.Count = 0; }},
      {"a multisampled flip model",
       [](DXGI_SWAP_CHAIN_DESC& d) {
         d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
         d.BufferCount = 2;
       }},
  };
  // Each case starts from the engine's own description changed in one respect, and creating the
  // device and swap chain together must be refused.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    DXGI_SWAP_CHAIN_DESC desc = EngineDesc(window, 32, 32);
    b.change(desc);
    // Non-null starting values show that the refused call writes null into each output.
    IDXGISwapChain* badChain = reinterpret_cast<IDXGISwapChain*>(1);
    ID3D11Device* badDevice = reinterpret_cast<ID3D11Device*>(1);
    ID3D11DeviceContext* badContext = reinterpret_cast<ID3D11DeviceContext*>(1);
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &desc, &badChain, &badDevice, nullptr, &badContext),
              DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(badChain, nullptr);
    EXPECT_EQ(badDevice, nullptr);
    EXPECT_EQ(badContext, nullptr);
  }
}

}  // namespace
}  // namespace swapchaintest
