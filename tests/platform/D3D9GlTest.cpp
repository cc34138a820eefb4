// The GL backend read back as pixels (under Xvfb with Mesa): clears, textured
// and pre-transformed quads, alpha test, blending, state blocks, cube maps,
// point sprites, shader constants and vertex colours.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "d3d9.h"
#include "d3d9hooks.h"
#include "d3dx9math.h"
#include "support/DeviceSupport.h"

namespace {

// Field order follows the FVF layout (position with reciprocal w, diffuse, one 2D texture
// coordinate), which draws rely on because they pass sizeof(TLVertex) as the stride with kTLFvf.
struct TLVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Float render states travel as their bits.
DWORD d3d9BitsOf(float f) {
    DWORD d;
    // The 4-byte copy moves the float's bit pattern into the DWORD without an aliasing cast, so
    // 1.0f reaches SetRenderState as 0x3F800000.
    memcpy(&d, &f, 4);
    return d;
}

// Each test gets a fresh GL-backed device with a kSize-square back buffer and 16-bit depth, set up
// by Use2DStates; the helpers below clear, draw and read pixels back.
class D3D9Gl : public testutil::DeviceTest {
protected:
    // Every pixel coordinate in the tests, and the row stride in At, assume this 64-pixel size;
    // Grab checks the read-back size against it.
    static constexpr UINT kSize = 64;

    void SetUp() override {
        D3DPRESENT_PARAMETERS pp = testutil::DepthPresent(kSize, kSize, D3DFMT_D16);
        // Immediate presentation keeps Present from waiting for a vertical blank, which matters
        // where hundreds of frames are presented.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        StartDevice(d3d9hooks::Backend::GL, pp);
        // StartDevice can leave m_dev null, so state setup runs only when a device exists.
        if (m_dev) Use2DStates();
    }

    // Clears before BeginScene; depth is cleared to 1.0 only when the caller adds
    // D3DCLEAR_ZBUFFER, and the default colour 0 reads back through At as 0.
    void BeginCleared(D3DCOLOR colour = 0, DWORD flags = D3DCLEAR_TARGET) {
        m_dev->Clear(0, nullptr, flags, colour, 1.0f, 0);
        m_dev->BeginScene();
    }
    // Ends the scene and reads back without presenting; callers that need a Present issue it
    // themselves.
    std::vector<DWORD> EndAndGrab(const char* name) {
        m_dev->EndScene();
        return Grab(name);
    }
    // Reads the back buffer, saves it as a screenshot, returns 0xAARRGGBB rows.
    std::vector<DWORD> Grab(const char* name) {
        UINT w = 0, h = 0;
        std::vector<DWORD> pixels = d3d9hooks::ReadBackBuffer(m_dev, &w, &h);
        EXPECT_EQ(w, kSize);
        EXPECT_EQ(h, kSize);
        // Each grab is also saved as d3d9_<name>.png; a failed save is a non-fatal expectation, so
        // the pixel checks still run.
        EXPECT_TRUE(testutil::SaveScreenshot(std::string("d3d9_") + name + ".png", pixels, w, h));
        return pixels;
    }
    // Alpha is masked off so checks compare plain 0xRRGGBB; the index is row-major, so (10, 20)
    // reads element 20 * 64 + 10 = 1290.
    static DWORD At(const std::vector<DWORD>& p, UINT x, UINT y) { return p[y * kSize + x] & 0xFFFFFF; }

    // Builds a one-level A8R8G8B8 managed texture from w * h row-major ARGB values.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<DWORD>& argb) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(m_dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows are copied one at a time because the locked pitch may exceed w * 4 bytes; a 4x4
        // texture copies 16 bytes to each y * Pitch.
        for (UINT y = 0; y < h; ++y)
            memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &argb[y * w], w * 4);
        tex->UnlockRect(0);
        return tex;
    }

    // Programs from GLSL text; a compile failure fails the test with the driver's log.
    IDirect3DVertexShader9* VertexShader(const char* glsl) {
        IDirect3DVertexShader9* vs = nullptr;
        // The blob temporary lives until the end of the full expression, so its data pointer stays
        // valid through the call; callers check the result for null before drawing.
        EXPECT_EQ(m_dev->CreateVertexShader(D3D9BuildGlslBlob(D3D9_GLSL_VERTEX, glsl).data(), &vs), D3D_OK)
            << D3D9ShaderCompileLog(m_dev);
        return vs;
    }
    IDirect3DPixelShader9* PixelShader(const char* glsl) {
        IDirect3DPixelShader9* ps = nullptr;
        // Same pattern for pixel programs: the driver log is streamed into the failure message and
        // a null result is left for the caller to reject.
        EXPECT_EQ(m_dev->CreatePixelShader(D3D9BuildGlslBlob(D3D9_GLSL_PIXEL, glsl).data(), &ps), D3D_OK)
            << D3D9ShaderCompileLog(m_dev);
        return ps;
    }

    // A screen rectangle as a two-triangle strip.
    void DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f) {
        // Strip order is top-left, top-right, bottom-left, bottom-right, with u and v running 0 to
        // 1 across the rectangle; rhw is 1.
        const TLVertex v[4] = {{x0, y0, z, 1, color, 0, 0},
                               {x1, y0, z, 1, color, 1, 0},
                               {x0, y1, z, 1, color, 0, 1},
                               {x1, y1, z, 1, color, 1, 1}};
        // Setting the FVF on every call keeps the layout matching TLVertex even after an earlier
        // step bound a declaration or another format.
        m_dev->SetFVF(kTLFvf);
        EXPECT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
    }
};

TEST_F(D3D9Gl, ClearsTheViewportAndRectangles) {
    ASSERT_EQ(m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    // D3DRECT is x1, y1, x2, y2 with exclusive right and bottom, so this covers x 10..29 and y
    // 20..24: (29, 24) is red, (30, 24) and (10, 25) are not.
    const D3DRECT r{10, 20, 30, 25};
    ASSERT_EQ(m_dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    // A 10x10 viewport at (40, 40); the following clear with no rectangles covers only pixels
    // 40..49 each way, bounded by the checks at (49, 49), (50, 50) and (39, 45).
    D3DVIEWPORT9 vp{40, 40, 10, 10, 0, 1};
    m_dev->SetViewport(&vp);
    m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    auto p = Grab("clear");
    EXPECT_EQ(At(p, 0, 0), 0x336699u);
    EXPECT_EQ(At(p, 10, 20), 0xFF0000u) << "rectangles are top-down";
    EXPECT_EQ(At(p, 29, 24), 0xFF0000u);
    EXPECT_EQ(At(p, 30, 24), 0x336699u);
    EXPECT_EQ(At(p, 10, 25), 0x336699u);
    EXPECT_EQ(At(p, 40, 40), 0x00FF00u) << "a clear covers the viewport only";
    EXPECT_EQ(At(p, 49, 49), 0x00FF00u);
    EXPECT_EQ(At(p, 50, 50), 0x336699u);
    EXPECT_EQ(At(p, 39, 45), 0x336699u);
    // Present succeeds here outside any BeginScene/EndScene pair.
    EXPECT_EQ(m_dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Gl, PretransformedQuadMapsTexelsToPixelsWithTheHalfPixelRule) {
    // 4x4 texels, each its own colour.
    std::vector<DWORD> texels(16);
    // Texel i gets red i * 16, green 255 - i * 16 and blue 0x40, e.g. texel 5 is 0xFF50AF40, so a
    // one-texel shift changes the colour.
    for (UINT i = 0; i < 16; ++i) texels[i] = 0xFF000000 | (i * 16) << 16 | (255 - i * 16) << 8 | 0x40;
    IDirect3DTexture9* tex = MakeTexture(4, 4, texels);
    BeginCleared(0xFF000000);
    m_dev->SetTexture(0, tex);
    // With stage 0's first argument at its texture default, SELECTARG1 shows raw texels with no
    // vertex colour mixed in.
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // D3D9 pixel centres sit on integer coordinates: a quad from 9.5 to 13.5
    // covers exactly pixels 10..13 with one texel each.
    DrawRect(9.5f, 19.5f, 13.5f, 23.5f, 0xFFFFFFFF);
    auto p = EndAndGrab("texel_quad");
    // Pixel 10's centre lies 0.5 into the 4-pixel quad, giving u = 0.125, the centre of texel 0;
    // pixel 13 gives u = 0.875, texel 3.
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            EXPECT_EQ(At(p, 10 + x, 20 + y), texels[y * 4 + x] & 0xFFFFFF) << "texel " << x << "," << y;
    // The four neighbours just outside keep the black clear, so the quad covers no extra row or
    // column.
    EXPECT_EQ(At(p, 9, 20), 0u);
    EXPECT_EQ(At(p, 14, 20), 0u);
    EXPECT_EQ(At(p, 10, 19), 0u);
    EXPECT_EQ(At(p, 10, 24), 0u);
    tex->Release();
}

TEST_F(D3D9Gl, ModulateWithVertexColourAndNoTextureIsWhite) {
    BeginCleared(0xFF000000);
    // Stage 0 MODULATE of texture and diffuse with no texture: the diffuse colour.
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Stage 0 keeps its MODULATE op; the check expects 1.0, 0.5, 0.0 to land as 0xFF, 0x80, 0x00,
    // and (40, 40) lies outside the 32-pixel square.
    DrawRect(0, 0, 32, 32, D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f));  // D3DXCOLOR -> BGRA D3DCOLOR
    auto p = EndAndGrab("vertex_colour");
    EXPECT_EQ(At(p, 5, 5), 0xFF8000u);
    EXPECT_EQ(At(p, 40, 40), 0u);
}

TEST_F(D3D9Gl, AlphaTestDropsPixelsBelowTheReference) {
    BeginCleared(0xFF000000);
    // Colour and alpha both come from the vertex diffuse, so the alpha test sees exactly the alpha
    // byte of each DrawRect colour.
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Against 0x80 with GREATEREQUAL, alpha 0x7F fails by one and 0x80 passes, pinning the
    // comparison at its boundary.
    m_dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    m_dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    DrawRect(0, 0, 16, 16, 0x7FFF0000);   // alpha 127: dropped
    DrawRect(16, 0, 32, 16, 0x80FF0000);  // alpha 128: kept
    // GREATER with reference 0 fails alpha 0 and passes alpha 1; both quads are green, so only the
    // test decides which appears.
    m_dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_dev->SetRenderState(D3DRS_ALPHAREF, 0);
    DrawRect(0, 16, 16, 32, 0x0000FF00);  // alpha 0: dropped (the particles' test)
    DrawRect(16, 16, 32, 32, 0x0100FF00);
    auto p = EndAndGrab("alpha_test");
    EXPECT_EQ(At(p, 8, 8), 0u);
    EXPECT_EQ(At(p, 24, 8), 0xFF0000u);
    EXPECT_EQ(At(p, 8, 24), 0u);
    EXPECT_EQ(At(p, 24, 24), 0x00FF00u);
}

TEST_F(D3D9Gl, BlendingModes) {
    BeginCleared(0xFF0000FF);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // With alpha 0x80 (about 0.502) red comes out 255 * 0.502 ≈ 128 and the surviving blue 255 *
    // 0.498 ≈ 127, checked at (10, 10) within 2.
    m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawRect(0, 0, 32, 32, 0x80FF0000);
    m_dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);  // additive, as the particles
    // Green 255 * 0.502 ≈ 128 is added onto full blue, so blue stays 0xFF; (40, 40) lies below
    // both quads and keeps the clear.
    DrawRect(32, 0, 64, 32, 0x8000FF00);
    auto p = EndAndGrab("blending");
    const DWORD mixed = At(p, 10, 10);
    EXPECT_NEAR(static_cast<int>(mixed >> 16), 128, 2);
    EXPECT_EQ((mixed >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 127, 2);
    const DWORD added = At(p, 40, 10);
    EXPECT_NEAR(static_cast<int>((added >> 8) & 0xFF), 128, 2);
    EXPECT_EQ(added & 0xFF, 0xFFu) << "the blue underneath stays";
    EXPECT_EQ(At(p, 40, 40), 0x0000FFu);
}

TEST_F(D3D9Gl, StateBlockRestoresDrawingStates) {
    // While recording, these Set calls only choose which states the block holds; the recorded TRUE
    // and white factor are not applied to the device.
    m_dev->BeginStateBlock();
    m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    m_dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    IDirect3DStateBlock9* saved = nullptr;
    ASSERT_EQ(m_dev->EndStateBlock(&saved), D3D_OK);
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    m_dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    // Capture replaces the block's values with the device's current ones for the recorded states
    // only: green and the blending flag as it stood before recording.
    saved->Capture();  // green, no blending
    m_dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // SRCBLEND is not among the recorded states, so Apply later leaves it at ZERO; it stops
    // mattering only because the block turns blending back off.
    m_dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    BeginCleared(0xFF000080);
    DrawRect(0, 0, 32, 64, 0xFFFFFFFF);  // blended away: source ZERO, dest ZERO
    // Apply restores green and the captured blending flag; without Capture it would restore the
    // recorded TRUE and white instead.
    saved->Apply();
    DrawRect(32, 0, 64, 64, 0xFFFFFFFF);
    auto p = EndAndGrab("state_block");
    EXPECT_EQ(At(p, 10, 10), 0u);
    EXPECT_EQ(At(p, 40, 10), 0x00FF00u);
    saved->Release();
}

TEST_F(D3D9Gl, CubeMapFacesAreSampledByDirection) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_dev->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    const DWORD faces[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    // Face index f follows the D3DCUBEMAP_FACES order +X, -X, +Y, -Y, +Z, -Z, which faces and dirs
    // also use.
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = faces[f];
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    }
    // Position with rhw, then a three-component coordinate, matching the FVF below where
    // D3DFVF_TEXCOORDSIZE3(0) widens set 0 to three floats.
    struct CubeVertex {
        float x, y, z, rhw;
        float dx, dy, dz;
    };
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    BeginCleared();
    m_dev->SetTexture(0, cube);
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (int f = 0; f < 6; ++f) {
        // Face f gets a 10-pixel strip at x = 10 * f with one direction on every vertex, so the
        // sample at 10 * f + 5 can only show that face.
        const float x0 = 10.0f * f, x1 = x0 + 10.0f;
        const float* d = dirs[f];
        const CubeVertex v[4] = {{x0, 0, 0.5f, 1, d[0], d[1], d[2]},
                                 {x1, 0, 0.5f, 1, d[0], d[1], d[2]},
                                 {x0, 10, 0.5f, 1, d[0], d[1], d[2]},
                                 {x1, 10, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CubeVertex)), D3D_OK);
    }
    auto p = EndAndGrab("cube_map");
    for (int f = 0; f < 6; ++f) EXPECT_EQ(At(p, 10 * f + 5, 5), faces[f]) << "face " << f;
    cube->Release();
}

TEST_F(D3D9Gl, PointSpritesSpreadTheTextureOverThePoint) {
    // 2x2: top-left red, top-right green, bottom-left blue, bottom-right white.
    IDirect3DTexture9* tex = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    struct PointVertex {  // D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE
        float x, y, z, rhw, size;
        D3DCOLOR color;
    };
    // The first point is 16 pixels wide at (16, 16), covering 8..23; the second is 8 wide at (48,
    // 48), covering 44..51.
    const PointVertex points[2] = {{16, 16, 0.5f, 1, 16, 0xFFFFFFFF}, {48, 48, 0.5f, 1, 8, 0xFFFFFFFF}};
    BeginCleared();
    m_dev->SetTexture(0, tex);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    // With scaling off the per-vertex PSIZE is taken directly as pixels; MODULATE by white diffuse
    // leaves texel colours unchanged.
    m_dev->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(PointVertex)), D3D_OK);
    auto p = EndAndGrab("point_sprites");
    // (11, 11) and (20, 20) lie in the top-left and bottom-right quarters of the first sprite,
    // each showing the texel at that corner; (45, 45) is the second sprite's top-left quarter.
    EXPECT_EQ(At(p, 11, 11), 0xFF0000u);
    EXPECT_EQ(At(p, 20, 11), 0x00FF00u);
    EXPECT_EQ(At(p, 11, 20), 0x0000FFu);
    EXPECT_EQ(At(p, 20, 20), 0xFFFFFFu);
    EXPECT_EQ(At(p, 16 + 10, 16), 0u) << "16 pixels wide, no more";
    EXPECT_EQ(At(p, 45, 45), 0xFF0000u);
    EXPECT_EQ(At(p, 53, 48), 0u) << "the second point is 8 wide";
    tex->Release();
}

TEST_F(D3D9Gl, ShaderConstantsPersistAcrossProgramSwitches) {
    // Clip-space quad from a vertex shader; colour from pixel constants.
    const char* vsText =
        "void main() {\n"
        "  gl_Position = vec4(a_position.xy * c[0].xy + c[0].zw, 0.5, 1.0);\n"
        "  v_psize = c[1].x;\n"
        "}\n";
    // Low registers reach the pixel stage by another road than high ones.
    const char* psRed = "void main() { oC0 = c[3] + c[20]; }\n";
    const char* psHalf = "void main() { oC0 = c[3] * 0.5; }\n";
    IDirect3DVertexShader9* vs = VertexShader(vsText);
    IDirect3DPixelShader9 *psA = PixelShader(psRed), *psB = PixelShader(psHalf);
    ASSERT_TRUE(vs && psA && psB);

    struct Pos {
        float x, y, z;
    };
    const Pos quad[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    BeginCleared();
    m_dev->SetFVF(D3DFVF_XYZ);
    m_dev->SetVertexShader(vs);
    // psB is bound while registers 3 and 20 are set, though only psA reads 20; psA, bound later,
    // must still see both.
    m_dev->SetPixelShader(psB);
    const float colour[4] = {1, 0, 0, 1};
    m_dev->SetPixelShaderConstantF(3, colour, 1);  // set while the other program is bound
    const float blue[4] = {0, 0, 1, 0};
    m_dev->SetPixelShaderConstantF(20, blue, 1);
    const float left[4] = {1, 1, -1, -1};            // lower-left quarter of clip space... scaled to the left half
    // With c[0] = (1, 1, -1, -1) the 0..1 quad maps to clip x and y -1..0, pixels 0..31 across and
    // 32..63 down.
    m_dev->SetVertexShaderConstantF(0, left, 1);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Pos)), D3D_OK);
    m_dev->SetPixelShader(psA);
    // (1, 1, 0, -1) moves the quad to clip x 0..1, y -1..0, the lower-right quarter.
    const float right[4] = {1, 1, 0, -1};
    m_dev->SetVertexShaderConstantF(0, right, 1);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Pos)), D3D_OK);
    auto p = EndAndGrab("shader_constants");
    // psB gives c[3] * 0.5 = (0.5, 0, 0, 0.5), red near 128; psA gives c[3] + c[20] = (1, 0, 1,
    // 1), which is 0xFF00FF.
    EXPECT_NEAR(static_cast<int>(At(p, 10, 50) >> 16), 128, 1) << "half red from the second program";
    EXPECT_EQ(At(p, 50, 50), 0xFF00FFu) << "the first program still sees registers 3 and 20";
    EXPECT_EQ(At(p, 50, 10), 0u) << "upper half untouched";

    const char* broken = "void main() { oC0 = undefined_thing; }\n";
    auto badBlob = D3D9BuildGlslBlob(D3D9_GLSL_PIXEL, broken);
    IDirect3DPixelShader9* bad = nullptr;
    // A compile failure must return INVALIDCALL, leave the out pointer null and name the offending
    // identifier in the compile log.
    EXPECT_EQ(m_dev->CreatePixelShader(badBlob.data(), &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(D3D9ShaderCompileLog(m_dev).find("undefined_thing"), std::string::npos) << D3D9ShaderCompileLog(m_dev);

    vs->Release();
    psA->Release();
    psB->Release();
}

TEST_F(D3D9Gl, TransformedGeometryKeepsD3DConventions) {
    // Left-handed view looking down +z; clockwise triangles are front faces.
    D3DXMATRIX world, view, proj;
    D3DXMatrixIdentity(&world);
    // The eye sits 5 units back on -z, so z = 0 geometry is 5 away and z = -1 is 4 away.
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // 45-degree field of view, square aspect, near 1, far 100; tan(22.5°) ≈ 0.414 sets the
    // projection scale used below.
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1.0f, 1.0f, 100.0f);
    m_dev->SetTransform(D3DTS_WORLD, &world);
    m_dev->SetTransform(D3DTS_VIEW, &view);
    m_dev->SetTransform(D3DTS_PROJECTION, &proj);
    m_dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    struct V {
        float x, y, z;
        D3DCOLOR c;
    };
    // Upper half: clockwise on screen (drawn); lower half: counter-clockwise (culled).
    const V cw[3] = {{-1, 1, 0, 0xFFFF0000}, {1, 1, 0, 0xFFFF0000}, {0, 0.2f, 0, 0xFFFF0000}};
    const V ccw[3] = {{-1, -1, 0, 0xFF00FF00}, {1, -1, 0, 0xFF00FF00}, {0, -0.2f, 0, 0xFF00FF00}};
    // A nearer blue triangle over the left part, then a farther one that must lose.
    const V nearTri[3] = {{-1.2f, 1.2f, -1, 0xFF0000FF}, {-0.6f, 1.2f, -1, 0xFF0000FF}, {-0.9f, 0.6f, -1, 0xFF0000FF}};
    // Same screen place, a little smaller, farther away.
    const V farTri[3] = {{-1.71f, 1.74f, 1, 0xFFFFFFFF}, {-0.99f, 1.74f, 1, 0xFFFFFFFF}, {-1.35f, 1.02f, 1, 0xFFFFFFFF}};
    // Depth is cleared to 1.0 with the target so the depth test starts from the far plane.
    BeginCleared(0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(V));
    m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(V));
    // The near triangle is drawn first, so draw order cannot hide the far one; only the depth test
    // can.
    m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nearTri, sizeof(V));
    // Divided by distance, the far corners (x -0.285, -0.165, -0.225; y 0.29, 0.29, 0.17) fall
    // inside the near ones (x -0.3, -0.15, -0.225; y 0.3, 0.3, 0.15).
    m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, farTri, sizeof(V));
    auto p = EndAndGrab("transformed");
    // y = 1 at distance 5 projects to 1 / (5 * 0.414) ≈ 0.48, pixel row about 16.5, and y = 0.2 to
    // about row 29, so (32, 22) is inside the red triangle.
    EXPECT_EQ(At(p, 32, 22), 0xFF0000u) << "clockwise front face, +y up";
    EXPECT_EQ(At(p, 32, 42), 0u) << "counter-clockwise culled";
    // The near triangle centre projects left of centre, in the upper part.
    bool sawBlue = false, sawWhite = false;
    // The scan covers the top-left 32x32 quarter; the near triangle lands at about pixels 9..20
    // both ways (0.3 / 0.414 ≈ 0.725).
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x) {
            sawBlue |= At(p, x, y) == 0x0000FFu;
            sawWhite |= At(p, x, y) == 0xFFFFFFu;
        }
    EXPECT_TRUE(sawBlue);
    EXPECT_FALSE(sawWhite) << "LESSEQUAL keeps the nearer triangle";
}

TEST_F(D3D9Gl, BlendFactorAlphaStageWithTextureFactorPassesThrough) {
    // The low path: stage 1 BLENDFACTORALPHA of current and texture, factor alpha 1.
    IDirect3DTexture9* tex = MakeTexture(1, 1, {0xFF00FF00});
    BeginCleared();
    // Stage 0 passes the red diffuse on as CURRENT for stage 1.
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetTexture(1, tex);
    m_dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // BLENDFACTORALPHA is arg1 * k + arg2 * (1 - k) with k the texture-factor alpha: k = 1 keeps
    // the red current colour, k = 0 gives the green texel.
    m_dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    // Stage 1 reads coordinate set 0, the only set TLVertex carries.
    m_dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    m_dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    DrawRect(0, 0, 32, 32, 0xFFFF0000);
    m_dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x00FFFFFF);  // factor alpha 0: the texture
    DrawRect(32, 0, 64, 32, 0xFFFF0000);
    auto p = EndAndGrab("blend_factor_alpha");
    EXPECT_EQ(At(p, 10, 10), 0xFF0000u);
    EXPECT_EQ(At(p, 40, 10), 0x00FF00u);
    tex->Release();
}

TEST_F(D3D9Gl, AFrameHandedOverInManyPartsKeepsEveryDraw) {
    // Each column is one draw of a covering quad padded with empty triangles:
    // some 100,000 vertices a frame, so the frame goes to GL in several parts.
    constexpr int kPad = 1500;
    for (int frame = 0; frame < 2; ++frame) {
        BeginCleared(0xFF000000);
        m_dev->SetFVF(kTLFvf);
        for (UINT x = 0; x < kSize; ++x) {
            // Each column has its own colour and blue changes per frame, so a part dropped or left
            // over from frame 0 shows on the diagonal; column 63 is red 252, green 3.
            const D3DCOLOR color = D3DCOLOR_XRGB(x * 4, 255 - x * 4, frame * 200);
            // x - 0.5 to x + 0.5 spans exactly pixel centre x, and -0.5 to 63.5 every row, so each
            // draw owns one full column.
            const float x0 = x - 0.5f, x1 = x + 0.5f, y1 = kSize - 0.5f;
            std::vector<TLVertex> v = {{x0, -0.5f, 0.5f, 1, color, 0, 0}, {x1, -0.5f, 0.5f, 1, color, 0, 0},
                                       {x0, y1, 0.5f, 1, color, 0, 0},    {x1, -0.5f, 0.5f, 1, color, 0, 0},
                                       {x1, y1, 0.5f, 1, color, 0, 0},    {x0, y1, 0.5f, 1, color, 0, 0}};
            v.resize(v.size() + kPad * 3, TLVertex{x0, -0.5f, 0.5f, 1, color, 0, 0});
            ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                             sizeof(TLVertex)),
                      D3D_OK);
        }
        auto p = EndAndGrab("many_parts");
        for (UINT x = 0; x < kSize; ++x)
            ASSERT_EQ(At(p, x, x), static_cast<DWORD>(D3DCOLOR_XRGB(x * 4, 255 - x * 4, frame * 200)) & 0xFFFFFF)
                << "column " << x << ", frame " << frame;
        // Presenting between frames also checks the split hand-over across a frame boundary.
        ASSERT_EQ(m_dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

TEST_F(D3D9Gl, APointListLongerThanAPartKeepsEveryPointInOrder) {
    // One pixel-sized point per pixel, twice over in one draw: the list goes to
    // GL in parts, and the second layer must cover the first everywhere.
    struct PointVertex {  // D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE
        float x, y, z, rhw, size;
        D3DCOLOR color;
    };
    // Colour varies with x and y, e.g. (63, 10) is red 252, green 40, blue 129, so a point one
    // pixel off is caught.
    auto colourAt = [](UINT x, UINT y) { return static_cast<D3DCOLOR>(D3DCOLOR_XRGB(x * 4, y * 4, 255 - x * 2)); };
    std::vector<PointVertex> points;
    // Layer 0 paints every pixel magenta and layer 1 paints colourAt: 2 x 64 x 64 = 8,192
    // one-pixel points in one call, and only in-order drawing leaves no magenta.
    for (int layer = 0; layer < 2; ++layer)
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                points.push_back({float(x), float(y), 0.5f, 1, 1, layer ? colourAt(x, y) : 0xFFFF00FF});
    BeginCleared();
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(points.size()), points.data(),
                                     sizeof(PointVertex)),
              D3D_OK);
    auto p = EndAndGrab("long_point_list");
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
            ASSERT_EQ(At(p, x, y), static_cast<DWORD>(colourAt(x, y)) & 0xFFFFFF) << "pixel " << x << ", " << y;
}

TEST_F(D3D9Gl, IndexedDrawsFromDynamicBuffersWithOffsets) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_dev->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTLFvf,
                                        D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    IDirect3DIndexBuffer9* ib = nullptr;
    // 12 bytes hold six 16-bit indices, one quad's two triangles.
    ASSERT_EQ(m_dev->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    WORD* idx = nullptr;
    ib->Lock(0, 12, reinterpret_cast<void**>(&idx), 0);
    // Corners are numbered top-left, top-right, bottom-left, bottom-right, so 0, 1, 2 and 2, 1, 3
    // cover the quad.
    const WORD quad[6] = {0, 1, 2, 2, 1, 3};
    memcpy(idx, quad, sizeof quad);
    ib->Unlock();
    // Offset and size 0 lock the whole buffer; with DISCARD the lambda rewrites all eight
    // vertices, quad q spanning x 32q..32q + 32, y 0..32.
    auto fill = [&](DWORD colorA, DWORD colorB) {
        TLVertex* v = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD), D3D_OK);
        const float xs[2] = {0, 32};
        for (int q = 0; q < 2; ++q) {
            const DWORD c = q ? colorB : colorA;
            v[q * 4 + 0] = {xs[q], 0, 0.5f, 1, c, 0, 0};
            v[q * 4 + 1] = {xs[q] + 32, 0, 0.5f, 1, c, 0, 0};
            v[q * 4 + 2] = {xs[q], 32, 0.5f, 1, c, 0, 0};
            v[q * 4 + 3] = {xs[q] + 32, 32, 0.5f, 1, c, 0, 0};
        }
        vb->Unlock();
    };
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetFVF(kTLFvf);
    m_dev->SetIndices(ib);
    fill(0xFFFF0000, 0xFF00FF00);
    BeginCleared();
    m_dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    // Offset 0, base vertex 0, four vertices from index 0, two triangles: the red left quad.
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    m_dev->SetStreamSource(0, vb, 4 * sizeof(TLVertex), sizeof(TLVertex));  // second quad by offset
    // The same indices now reach vertices 4..7 through the byte offset, giving the green right
    // quad.
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    auto first = EndAndGrab("dynamic_buffers");
    EXPECT_EQ(At(first, 10, 10), 0xFF0000u);
    EXPECT_EQ(At(first, 40, 10), 0x00FF00u);
    // Refill with discard: the next frame shows the new contents (base vertex this time).
    fill(0xFF0000FF, 0xFFFFFF00);
    BeginCleared();
    m_dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    // Base vertex 4 adds 4 to every index, so only the right quad is drawn, now yellow, and the
    // left half stays black.
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    auto second = EndAndGrab("dynamic_buffers_2");
    EXPECT_EQ(At(second, 10, 10), 0u);
    EXPECT_EQ(At(second, 40, 10), 0xFFFF00u);
    vb->Release();
    ib->Release();
}

TEST_F(D3D9Gl, Texture16BitLayouts) {
    IDirect3DTexture9* tex = nullptr;
    // In A4R4G4B4 alpha is the top nibble, then red, green, blue: 0xFF00 is opaque red, 0x0FFF
    // alpha-0 white.
    ASSERT_EQ(m_dev->CreateTexture(2, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    tex->LockRect(0, &lr, nullptr, 0);
    WORD* t = static_cast<WORD*>(lr.pBits);
    t[0] = 0xFF00;  // opaque red (the font's (a << 12) | 0x0FFF is white with coverage)
    t[1] = 0x0FFF;  // transparent white
    tex->UnlockRect(0);
    IDirect3DTexture9* rgb = nullptr;
    // R5G6B5 puts green in bits 5..10, so 0x07E0 is full green; the format has no alpha bits.
    ASSERT_EQ(m_dev->CreateTexture(1, 1, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &rgb, nullptr), D3D_OK);
    rgb->LockRect(0, &lr, nullptr, 0);
    *static_cast<WORD*>(lr.pBits) = 0x07E0;  // green
    rgb->UnlockRect(0);
    BeginCleared(0xFF000080);
    // Source-alpha blending over the navy clear makes texel alpha visible: alpha 1 replaces the
    // pixel, alpha 0 leaves 0x000080.
    m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_dev->SetTexture(0, tex);
    // Alpha is texel alpha times white diffuse alpha, so it equals the texel's; MODULATE by white
    // leaves texel colours.
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Corners at -0.5 and 1.5 span pixel centres 0 and 1, putting u at 0.25 and 0.75, the two
    // texel centres.
    DrawRect(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF);
    m_dev->SetTexture(0, rgb);
    DrawRect(9.5f, 9.5f, 10.5f, 10.5f, 0xFFFFFFFF);
    auto p = EndAndGrab("texture_16bit");
    EXPECT_EQ(At(p, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(p, 1, 0), 0x000080u) << "alpha 0 texel leaves the background";
    EXPECT_EQ(At(p, 10, 10), 0x00FF00u);
    tex->Release();
    rgb->Release();
}

TEST_F(D3D9Gl, ProgramPointSizeWithTheParticleDeclaration) {
    // The particles' layout: POSITION f3, PSIZE f1, COLOR (BGRA bytes) at 16.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_PSIZE, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    // Offsets 0, 12 and 16 match the Particle struct below, a 20-byte stride.
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // Registers 0-3 hold a matrix, row by row; the program reads it as the
    // contract says and takes the size in pixels from register 4.
    const char* vsText =
        "void main() {\n"
        "  mat4 m = mat4(c[0], c[1], c[2], c[3]);\n"
        "  gl_Position = m * vec4(a_position.xyz, 1.0);\n"
        "  v_color0 = a_color0;\n"
        "  v_psize = a_psize * c[4].x;\n"
        "}\n";
    // GLSL's mat4 constructor takes columns, so the row registers become columns and m * v equals
    // row vector times matrix; the translation adds 0.5 to x, and size is a_psize * 2.
    IDirect3DVertexShader9* vs = VertexShader(vsText);
    ASSERT_TRUE(vs);
    // Top-left and bottom-right texels are opaque white, the other two alpha 0; the alpha test
    // cuts those quarters out of each sprite.
    IDirect3DTexture9* tex = MakeTexture(2, 2, {0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0xFFFFFFFF});
    struct Particle {
        float x, y, z, size;
        D3DCOLOR color;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    // The FVF is 0 because the declaration describes the layout; the buffer holds exactly two
    // particles.
    ASSERT_EQ(m_dev->CreateVertexBuffer(2 * sizeof(Particle), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_POINTS,
                                        0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    Particle* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 2 * sizeof(Particle), reinterpret_cast<void**>(&p), D3DLOCK_DISCARD), D3D_OK);
    p[0] = {-1.0f, 0.5f, 0.5f, 8.0f, 0xFFFF8000};  // upper left once moved, orange, 16 px
    p[1] = {0.0f, -0.5f, 0.5f, 4.0f, 0xFF0080FF};  // lower right once moved, 8 px
    vb->Unlock();
    D3DXMATRIX move;  // D3D row-vector convention: the translation is in row 4
    D3DXMatrixTranslation(&move, 0.5f, 0.0f, 0.0f);
    // D3DXMATRIX stores its sixteen floats row by row from _11, so each of the four registers
    // receives one row.
    m_dev->SetVertexShaderConstantF(0, &move._11, 4);
    const float scale[4] = {2, 0, 0, 0};
    m_dev->SetVertexShaderConstantF(4, scale, 1);
    BeginCleared();
    m_dev->SetVertexDeclaration(decl);
    m_dev->SetVertexShader(vs);
    m_dev->SetTexture(0, tex);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    m_dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_dev->SetRenderState(D3DRS_ALPHAREF, 0);
    m_dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_dev->SetStreamSource(0, vb, 0, sizeof(Particle));
    ASSERT_EQ(m_dev->DrawPrimitive(D3DPT_POINTLIST, 0, 2), D3D_OK);
    auto px = EndAndGrab("program_point_size");
    // Clip (-0.5, 0.5) is pixel (16, 16); the point is 16 px: 8..23.
    EXPECT_EQ(At(px, 10, 10), 0xFF8000u) << "top-left quarter of the texture is opaque";
    EXPECT_EQ(At(px, 20, 10), 0u) << "alpha 0 texels are dropped by the alpha test";
    EXPECT_EQ(At(px, 20, 20), 0xFF8000u);
    EXPECT_EQ(At(px, 25, 16), 0u);
    // The second particle moves to clip (0.5, -0.5), pixel (48, 48), and is 4 * 2 = 8 pixels wide,
    // covering 44..51; (45, 45) lies in its opaque top-left quarter.
    EXPECT_EQ(At(px, 45, 45), 0x0080FFu);
    EXPECT_EQ(At(px, 53, 47), 0u) << "8 px wide";
    vs->Release();
    decl->Release();
    vb->Release();
    tex->Release();
}

TEST_F(D3D9Gl, MipLevelsAreSampledByFootprint) {
    IDirect3DTexture9* tex = nullptr;
    // Level count 0 asks for the full chain 8, 4, 2, 1: four levels, each filled with its own
    // colour.
    ASSERT_EQ(m_dev->CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 4u);
    const DWORD colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    for (UINT l = 0; l < 4; ++l) {
        D3DSURFACE_DESC d{};
        // Each level's size comes from its description so the fill loops match 8, 4, 2 and 1
        // texels.
        tex->GetLevelDesc(l, &d);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(tex->GetSurfaceLevel(l, &surface), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = colours[l];
        surface->UnlockRect();
        surface->Release();
    }
    BeginCleared();
    m_dev->SetTexture(0, tex);
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);    // 8 texels on 8 pixels: level 0
    DrawRect(16, 0, 18, 2, 0xFFFFFFFF);  // 8 texels on 2 pixels: level 2
    m_dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    DrawRect(32, 0, 34, 2, 0xFFFFFFFF);  // no mip filter: level 0 always
    auto p = EndAndGrab("mip_levels");
    EXPECT_EQ(At(p, 4, 4), colours[0]);
    // The 2-pixel quad puts 4 texels on each pixel; log2 4 = 2 selects level 2, blue.
    EXPECT_EQ(At(p, 16, 0), colours[2]);
    EXPECT_EQ(At(p, 32, 0), colours[0]);
    tex->Release();
}

TEST_F(D3D9Gl, DeclarationUsagesReachTheirAttributes) {
    // Declaration 1 of the meshes: position, normal, uv, tangent, binormal.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
        {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    // Offsets 0, 12, 24, 32 and 44 give a 56-byte vertex, the size of MeshVertex's fourteen
    // floats.
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    const char* vsText =
        "void main() {\n"
        "  gl_Position = vec4(a_position.xy, 0.5, 1.0);\n"
        "  v_color0 = vec4(a_normal.x, a_tangent.y, a_binormal.z, 1.0);\n"
        "  v_texcoord0 = a_texcoord0;\n"
        "}\n";
    // normal.x feeds red, tangent.y green, binormal.z blue, and uv.x scales all three, so a usage
    // routed to the wrong attribute changes the colour.
    const char* psText = "void main() { oC0 = vec4(v_color0.rgb * v_texcoord0.x, 1.0); }\n";
    IDirect3DVertexShader9* vs = VertexShader(vsText);
    IDirect3DPixelShader9* ps = PixelShader(psText);
    ASSERT_TRUE(vs && ps);
    struct MeshVertex {
        float pos[3], normal[3], uv[2], tangent[3], binormal[3];
    };
    MeshVertex v[4];
    // The right quarter keeps the clear colour.
    const float corners[4][2] = {{-1, 1}, {0.5f, 1}, {-1, -1}, {0.5f, -1}};
    for (int i = 0; i < 4; ++i)
        v[i] = MeshVertex{{corners[i][0], corners[i][1], 0}, {1, 0, 0}, {1, 0}, {0, 0.5f, 0}, {0, 0, 1}};
    BeginCleared();
    m_dev->SetVertexDeclaration(decl);
    m_dev->SetVertexShader(vs);
    m_dev->SetPixelShader(ps);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(MeshVertex)), D3D_OK);
    auto p = EndAndGrab("declaration_usages");
    const DWORD c = At(p, 32, 32);
    EXPECT_EQ(c >> 16, 0xFFu);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(c & 0xFF, 0xFFu);
    // Clip x 0.5 is pixel 48, so (60, 32) lies outside the quad.
    EXPECT_EQ(At(p, 60, 32), 0u);
    vs->Release();
    ps->Release();
    decl->Release();
}

TEST(D3D9GlWindow, PresentShowsTheBackBufferUprightInTheWindow) {
    // Hook state is reset before and after so the backend choice, window registration and present
    // capture do not carry into other tests.
    d3d9hooks::ResetAll();
    d3d9hooks::SetBackend(d3d9hooks::Backend::GL);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) KOLVAR_SKIP_WITHOUT_GL() << "no display";
    // The guard's destructor shuts video down on every exit, including the early return of a
    // failed ASSERT.
    struct VideoUser {
        ~VideoUser() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    } video;
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, 80, 60, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr);
    // The SDL window pointer serves as the HWND; RegisterSdlWindow maps that handle back to the
    // window.
    HWND hwnd = reinterpret_cast<HWND>(window);
    d3d9hooks::RegisterSdlWindow(hwnd, window);
    // With capture on, LastPresentedFrame returns what each Present put in the window.
    d3d9hooks::CapturePresents(true);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;  // 0 x 0: the window's client area
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    // CreateDevice writes the chosen size back into pp, here the 80x60 window.
    EXPECT_EQ(pp.BackBufferWidth, 80u);
    EXPECT_EQ(pp.BackBufferHeight, 60u);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const D3DRECT top{0, 0, 80, 10};
    dev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    UINT w = 0, h = 0;
    auto shown = d3d9hooks::LastPresentedFrame(dev, &w, &h);
    ASSERT_EQ(w, 80u);
    ASSERT_EQ(h, 60u);
    EXPECT_TRUE(testutil::SaveScreenshot("d3d9_present.png", shown, w, h));
    // Index 5 * 80 + 40 is row 5, column 40: red there and blue at row 50 show no vertical flip.
    EXPECT_EQ(shown[5 * 80 + 40] & 0xFFFFFF, 0xFF0000u) << "the red band is at the top of the window";
    EXPECT_EQ(shown[50 * 80 + 40] & 0xFFFFFF, 0x0000FFu);

    // Full-screen sizes scale into whatever the window is.
    pp.Windowed = FALSE;
    pp.BackBufferWidth = 160;
    pp.BackBufferHeight = 120;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    // The left half of the 160-wide buffer, x 0..79, scales into window x 0..39, so window x 10 is
    // white and x 70 (buffer 140) green; window row 30 is buffer row 60.
    const D3DRECT left{0, 0, 80, 120};
    dev->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    shown = d3d9hooks::LastPresentedFrame(dev, &w, &h);
    ASSERT_EQ(w, 80u);
    EXPECT_EQ(shown[30 * 80 + 10] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown[30 * 80 + 70] & 0xFFFFFF, 0x00FF00u);
    // The window may go before the device at exit: the device must not touch it.
    d3d9hooks::RegisterSdlWindow(hwnd, nullptr);
    SDL_DestroyWindow(window);
    // With the window gone the device still creates a texture, draws and ends a scene, without
    // presenting.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    dev->BeginScene();
    dev->SetTexture(0, tex);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const struct {
        float x, y, z, w;
        DWORD c;
    } tri[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {10, 0, 0, 1, 0xFFFFFFFF}, {0, 10, 0, 1, 0xFFFFFFFF}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]), D3D_OK);
    dev->EndScene();
    dev->SetTexture(0, nullptr);
    tex->Release();
    // The texture is unbound and released first; this release must drop the device's count to
    // zero.
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
    d3d9hooks::ResetAll();
}

TEST_F(D3D9Gl, TextureStageOperationsMatchTheirFormulas) {
    // Stage 0 combines the texture factor (arg 1) and the diffuse colour (arg 2).
    const float tf[4] = {153 / 255.0f, 102 / 255.0f, 51 / 255.0f, 128 / 255.0f};  // r, g, b, a
    const float df[4] = {128 / 255.0f, 64 / 255.0f, 192 / 255.0f, 1.0f};
    struct Case {
        DWORD op, arg1;
        // Captureless lambdas convert to this plain function pointer; each gets one channel of
        // arg1 and arg2 plus the factor alpha as both arg1's alpha and the blend weight.
        float (*f)(float a1, float a2, float a1Alpha, float factorAlpha);
    };
    // Red channel examples: MODULATE 0.6 * 0.502 ≈ 0.301, about 77; ADD 1.102 clamps to 255;
    // SUBTRACT in blue, 0.2 - 0.753, clamps to 0.
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, [](float a, float, float, float) { return a; }},
        {D3DTOP_SELECTARG2, D3DTA_TFACTOR, [](float, float b, float, float) { return b; }},
        {D3DTOP_MODULATE, D3DTA_TFACTOR, [](float a, float b, float, float) { return a * b; }},
        {D3DTOP_MODULATE2X, D3DTA_TFACTOR, [](float a, float b, float, float) { return a * b * 2; }},
        {D3DTOP_ADD, D3DTA_TFACTOR, [](float a, float b, float, float) { return a + b; }},
        {D3DTOP_SUBTRACT, D3DTA_TFACTOR, [](float a, float b, float, float) { return a - b; }},
        {D3DTOP_ADDSIGNED, D3DTA_TFACTOR, [](float a, float b, float, float) { return a + b - 0.5f; }},
        {D3DTOP_ADDSMOOTH, D3DTA_TFACTOR, [](float a, float b, float, float) { return a + b - a * b; }},
        {D3DTOP_BLENDFACTORALPHA, D3DTA_TFACTOR,
         [](float a, float b, float, float k) { return a * k + b * (1 - k); }},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, [](float a, float, float, float) { return 1 - a; }},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE,
         [](float, float, float aa, float) { return aa; }},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TFACTOR, [](float a, float b, float aa, float) { return a + aa * b; }},
    };
    BeginCleared();
    m_dev->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(128, 153, 102, 51));
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    int i = 0;
    for (const Case& c : cases) {
        m_dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        m_dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        // Cases fill 8-pixel squares, eight per row: case 9 lands at x 8, y 8.
        const float x = static_cast<float>((i % 8) * 8), y = static_cast<float>((i / 8) * 8);
        DrawRect(x, y, x + 8, y + 8, D3DCOLOR_ARGB(255, 128, 64, 192));
        ++i;
    }
    auto p = EndAndGrab("stage_operations");
    i = 0;
    for (const Case& c : cases) {
        const DWORD got = At(p, (i % 8) * 8 + 4, (i / 8) * 8 + 4);
        for (int ch = 0; ch < 3; ++ch) {
            float want = c.f(tf[ch], df[ch], tf[3], tf[3]);
            // Clamping to 0..1 matches the saturation of the read-back bytes before the comparison
            // within 2.
            want = want < 0 ? 0 : want > 1 ? 1 : want;
            // Channel 0 is red at bit 16, 1 green at bit 8, 2 blue at bit 0.
            const int gotChannel = static_cast<int>((got >> (16 - 8 * ch)) & 0xFF);
            EXPECT_NEAR(gotChannel, want * 255.0f, 2.0f) << "case " << i << " channel " << ch;
        }
        ++i;
    }
}

TEST_F(D3D9Gl, LightingWithoutLightsGivesEmissivePlusAmbient) {
    // D3D's default: lighting on. With no lights a lit vertex shows the
    // material's emissive colour plus the ambient term; alpha from the diffuse.
    m_dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_dev->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    D3DMATERIAL9 material{};
    material.Emissive = D3DCOLORVALUE{0.5f, 0.0f, 0.0f, 1.0f};
    // Emissive red 0.5 gives about 128; ambient 64/255 times material ambient green 1 gives about
    // 64; nothing adds blue.
    material.Ambient = D3DCOLORVALUE{0.0f, 1.0f, 0.0f, 1.0f};
    material.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    m_dev->SetMaterial(&material);
    struct V {
        float x, y, z;
        float nx, ny, nz;
    };
    const V quad[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    BeginCleared();
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    m_dev->SetRenderState(D3DRS_LIGHTING, FALSE);  // unlit and without colours: white
    // Drawn after the lit quad, this triangle overwrites its top-left corner, so (2, 2) shows the
    // unlit path while (40, 40) still shows the lit one.
    const V corner[3] = {{-1, 1, 0.5f, 0, 0, -1}, {-0.5f, 1, 0.5f, 0, 0, -1}, {-1, 0.5f, 0.5f, 0, 0, -1}};
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, corner, sizeof(V)), D3D_OK);
    auto p = EndAndGrab("lighting_default");
    const DWORD lit = At(p, 40, 40);
    EXPECT_NEAR(static_cast<int>(lit >> 16), 128, 2);
    EXPECT_NEAR(static_cast<int>((lit >> 8) & 0xFF), 64, 2);
    EXPECT_EQ(lit & 0xFF, 0u);
    EXPECT_EQ(At(p, 2, 2), 0xFFFFFFu);
}

TEST_F(D3D9Gl, PointScaleFollowsTheDistanceFormula) {
    // Fixed-function points: size = viewport height * size * sqrt(1 / (A + B d + C d^2)).
    struct V {
        float x, y, z, size;
        D3DCOLOR c;
    };
    const V pts[2] = {{-0.5f, 0.0f, 0.0f, 0.25f, 0xFFFFFFFF}, {0.5f, 0.0f, 0.0f, 0.25f, 0xFFFFFFFF}};
    m_dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    m_dev->SetRenderState(D3DRS_POINTSCALE_A, d3d9BitsOf(1.0f));
    m_dev->SetRenderState(D3DRS_POINTSCALE_B, d3d9BitsOf(0.0f));
    m_dev->SetRenderState(D3DRS_POINTSCALE_C, d3d9BitsOf(0.0f));
    BeginCleared();
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_dev->SetFVF(D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
    // A = 1 with B = C = 0 gives sqrt(1 / 1) = 1, so this point is 64 * 0.25 = 16 pixels.
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &pts[0], sizeof(V)), D3D_OK);  // 64 * 0.25 = 16 px
    m_dev->SetRenderState(D3DRS_POINTSCALE_A, d3d9BitsOf(4.0f));                        // halves it: 8 px
    ASSERT_EQ(m_dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &pts[1], sizeof(V)), D3D_OK);
    auto p = EndAndGrab("point_scale");
    // Clip x -0.5 is pixel 16; 16 px wide covers 8..23.
    EXPECT_EQ(At(p, 9, 32), 0xFFFFFFu);
    EXPECT_EQ(At(p, 22, 32), 0xFFFFFFu);
    EXPECT_EQ(At(p, 25, 32), 0u);
    // sqrt(1 / 4) = 0.5 halves the second point to 8 pixels, centred on pixel 48, the clip x 0.5
    // position.
    EXPECT_EQ(At(p, 45, 32), 0xFFFFFFu);
    EXPECT_EQ(At(p, 42, 32), 0u) << "8 px wide: 44..51";
}

}  // namespace

TEST_F(D3D9Gl, TheShaderCompilerIsLetGoOfWhenIdleAndServesTheNextNewState) {
    // frames() ends the scene and presents itself, skipping the read-back and screenshot that
    // EndAndGrab does.
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            BeginCleared(0xFF000000);
            DrawRect(0, 0, 32, 32, 0xFFFF8000);
            m_dev->EndScene();
            m_dev->Present(nullptr, nullptr, nullptr, nullptr);
        }
    };
    frames(1);
    // The count is taken after one frame so its shader work is already done.
    const uint64_t before = d3d9hooks::CompilerReleases();
    frames(2);
    EXPECT_EQ(d3d9hooks::CompilerReleases(), before) << "let go of while shaders are still being made";
    // Idle frames: none of the first two brings a release, the next 300 bring exactly one, and a
    // further 300 none.
    frames(300);
    EXPECT_EQ(d3d9hooks::CompilerReleases(), before + 1);
    frames(300);
    EXPECT_EQ(d3d9hooks::CompilerReleases(), before + 1) << "nothing compiled, nothing to let go of";

    // A state never drawn before needs a new shader: the compiler serves it again.
    BeginCleared(0xFF000000);
    // SELECTARG2 of the diffuse is the state treated here as not drawn before, so it needs a
    // shader after the release.
    m_dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DrawRect(0, 0, 32, 32, 0xFF00FF00);
    auto p = EndAndGrab("after_compiler_let_go");
    // Green at (5, 5) shows the new shader was built and used after the compiler had been let go.
    EXPECT_EQ(At(p, 5, 5), 0x00FF00u);
    m_dev->Present(nullptr, nullptr, nullptr, nullptr);
    frames(300);
    // Another 300 idle frames let it go a second time.
    EXPECT_EQ(d3d9hooks::CompilerReleases(), before + 2);
}
