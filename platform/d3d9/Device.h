// The device: shadows every state, owns the objects it creates, records calls
// (null backend, or GL on request) and hands drawing to its renderer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DeviceState.h"
#include "Renderer.h"

namespace d3d9 {

// Declares the device that implements IDirect3DDevice9 over a DeviceState and a CRenderer, both
// owned through unique_ptr. Target() returns either the values of the state block being recorded
// or the device's own, and MarkRecorded notes a change in that block's mask only while a block is
// recording. CaptureInto, ApplyFrom and ApplyWhole move values between a state block's DeviceState
// and the device, limited by a StateMask except in ApplyWhole. Draw calls take ValidateDraw and
// SubmitDraw on the way to the renderer. Constant writes feed per-register serials and
// used-register counts, while FixedFunctionSerial and the state listeners signal other changes
// that a draw depends on.
class CDirect3D;
class CDeviceObject;
class CTextureBase;
class CStateBlock;
class CVertexDeclaration;

// What a texture may take in all: a theme's images stop there, not at the
// machine's memory.
constexpr uint64_t kTextureMemory = 512ull << 20;

// Reference counted, with m_ref starting at 1 for the creator; the destructor is private, so the
// object can only end through Release, not through delete from outside.
class CDevice final : public IDirect3DDevice9 {
public:
    // The device starts at None; SetLoss and GetLoss are the only members shown that write and
    // read it.
    enum class Loss { None, Lost, NotReset };

    CDevice(CDirect3D* d3d, CRenderer* renderer, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
            bool record);
    // Present parameters arrive here, separately from the constructor; until they are stored, m_pp
    // is value-initialised to zeros.
    HRESULT Init(D3DPRESENT_PARAMETERS* pp);

    // IUnknown
    HRESULT QueryInterface(REFIID, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** d3d9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                              HANDLE* sharedHandle) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** sb) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                   UINT stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* ib) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ib) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

    // ---- inside the layer ----
    std::string NextObjectName(const char* kind);
    void Track(CDeviceObject* object);
    // The texture memory the device has (a card's), and what its textures take of it.
    void SetTextureMemory(uint64_t bytes) { m_textureMemory = bytes; }
    uint64_t TextureBytes() const;
    // Returns an HRESULT so that texture creation can fail when a texture does not fit in the
    // memory limit set through SetTextureMemory.
    HRESULT Admit(CTextureBase* texture);
    void Untrack(CDeviceObject* object);
    void Record(const std::string& line);
    bool Recording() const { return m_record; }
    void SetRecording(bool on) { m_record = on; }
    // "" for success, " -> NAME" for a failure.
    std::string ResultText(HRESULT hr) const;

    const DeviceState& State() const { return *m_state; }
    // These three read m_pp directly, so they report zeros and false before the present parameters
    // are filled in.
    UINT BackBufferWidth() const { return m_pp.BackBufferWidth; }
    UINT BackBufferHeight() const { return m_pp.BackBufferHeight; }
    bool HasDepthBuffer() const { return m_pp.EnableAutoDepthStencil != 0; }
    // Dereferences the owned unique_ptr, so a renderer must exist for the device's whole life.
    CRenderer& Renderer() { return *m_renderer; }
    // The declaration in force (set directly, or made from the FVF).
    CVertexDeclaration* CurrentDeclaration() const { return m_state->declaration; }

    void CaptureInto(DeviceState& values, const StateMask& mask);
    void ApplyFrom(const DeviceState& values, const StateMask& mask);
    void ApplyWhole(const DeviceState& values);

    void SetLoss(Loss loss) { m_loss = loss; }
    Loss GetLoss() const { return m_loss; }
    int LiveDefaultPoolObjects() const;  // resources only
    int LiveStateBlocks() const;
    // Each register's serial: the device-wide write count when it last changed,
    // so a program uploads only the registers written since it last drew.
    const uint64_t* VertexRegisterSerials() const { return m_vsRegSerial; }
    const uint64_t* PixelRegisterSerials() const { return m_psRegSerial; }
    uint64_t ConstantSerial() const { return m_constSerial; }
    // Changes whenever a state the generated shaders depend on may have changed.
    uint64_t FixedFunctionSerial() const { return m_ffSerial; }
    // Called before any call that changes what a draw would use (D3DX sprite batching).
    void AddStateListener(void (*listener)(void*), void* context);
    void RemoveStateListener(void (*listener)(void*), void* context);
    // One past the highest register ever written: uploads stop there.
    UINT VertexConstantsUsed() const { return m_vsConstUsed; }
    UINT PixelConstantsUsed() const { return m_psConstUsed; }
    // Text of the last failed shader compilation (GL info log).
    const std::string& LastShaderLog() const { return m_shaderLog; }

private:
    // Private, so deletion goes through Release when the count reaches zero.
    ~CDevice();
    DeviceState& Target();  // the recording block's values, or the device's
    // Marks what a setter changed in the block being recorded, if any; a
    // template, since the setters run thousands of times a frame.
    template <typename Mark>
    void MarkRecorded(const Mark& mark) {
        if (m_recordingBlock) mark(RecordingMask());
    }
    // Valid only while m_recordingBlock is set, which MarkRecorded checks before it calls this.
    StateMask& RecordingMask();
    // On success, maxIndex receives the highest index the call reads, so that the stream range can
    // then be checked against it.
    HRESULT ValidateDraw(const char* what, bool indexed, UINT vertexCount, UINT startVertex, INT baseVertex,
                         UINT startIndex, UINT* maxIndex);
    HRESULT SubmitDraw(const DrawCall& call);
    // Takes signed 64-bit bounds so that a negative INT base vertex added to a UINT index neither
    // wraps nor overflows before the comparison.
    bool StreamsHold(int64_t lowest, int64_t highest) const;
    // Declarations made from FVF codes are cached in m_fvfDeclarations, keyed by the FVF value, so
    // each code maps to one declaration.
    CVertexDeclaration* DeclarationForFvf(DWORD fvf);
    void ResetState();

    ULONG m_ref = 1;
    CDirect3D* m_d3d;
    std::unique_ptr<CRenderer> m_renderer;
    D3DDEVICE_CREATION_PARAMETERS m_creation;
    D3DPRESENT_PARAMETERS m_pp{};
    bool m_record;
    std::unique_ptr<DeviceState> m_state;
    // Non-null only between BeginStateBlock and EndStateBlock; it decides both what Target()
    // returns and whether MarkRecorded does anything.
    CStateBlock* m_recordingBlock = nullptr;
    bool m_inScene = false;
    Loss m_loss = Loss::None;
    // A set, so tracking the same object twice keeps a single entry, and Untrack removes it by
    // pointer.
    std::set<CDeviceObject*> m_objects;
    // Starts at kTextureMemory, which is 512ull << 20 = 536,870,912 bytes, until SetTextureMemory
    // replaces it.
    uint64_t m_textureMemory = kTextureMemory;
    // One counter per kind string that NextObjectName is given.
    std::map<std::string, int> m_nameCounters;
    std::map<DWORD, CVertexDeclaration*> m_fvfDeclarations;
    std::string m_shaderLog;
    uint32_t m_shaderSerial = 0;
    // Fixed-size arrays, one slot per register, zeroed so that every register starts with serial
    // 0.
    uint64_t m_vsRegSerial[kVertexConstants] = {};
    uint64_t m_psRegSerial[kPixelConstants] = {};
    // The device-wide write count whose current value is the serial given to registers as they
    // change.
    uint64_t m_constSerial = 0;
    uint64_t m_ffSerial = 1;
    // Each entry pairs a callback with its context, so the same function registered with two
    // contexts counts as two listeners.
    std::vector<std::pair<void (*)(void*), void*>> m_listeners;
    bool m_notifying = false;
    // Held apart from m_listeners while m_notifying is set, so that callers can add or remove
    // listeners while a notification is running.
    std::vector<std::pair<void (*)(void*), void*>> m_notified;  // the listeners being called
    bool m_reportedStates[D3D9_RENDERSTATE_COUNT] = {};  // unsupported states already warned about
    // A single flag, unlike the per-state array above, so that bump-related warnings are reported
    // once for the whole device.
    bool m_reportedBump = false;
    // These update the serials and the used-register counts for a range of start plus count
    // registers.
    void TouchVertexRegisters(UINT start, UINT count);
    void TouchPixelRegisters(UINT start, UINT count);
    // The hook that calls the state listeners before a change that a draw would see.
    void BeforeChange();
    void ReportUnsupported(DWORD state, DWORD value);
    void ReportUnsupportedStage(DWORD type, DWORD value);
    // Both start at 0, so no constants are uploaded until a register has been written.
    UINT m_vsConstUsed = 0;
    UINT m_psConstUsed = 0;
};

}  // namespace d3d9
