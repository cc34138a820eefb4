// How the GL backend hands a frame over to the driver: a play frame of the
// recorded scene (the full field, its frame, the particles and the text) in
// few parts, a wait for an earlier part only past the set-up data budget, and
// parts in flight bounded when the driver cannot keep up.
#include <gtest/gtest.h>

#include <vector>

#include "d3d9.h"
#include "d3d9hooks.h"
#include "d3dx9.h"
#include "support/DeviceSupport.h"

namespace {

struct TL {
    float x, y, z, rhw;
    D3DCOLOR c;
};
struct Point {
    float x, y, z, size;
    D3DCOLOR c;
};

// The recorded play scene: 161 blocks and 66 frame segments of the default
// meshes, then the particles and 158 glyph quads.
constexpr int kBlocks = 161, kSegments = 66, kGlyphs = 158;

class D3D9HandOver : public testutil::DeviceTest {
protected:
    void SetUp() override {
        D3DPRESENT_PARAMETERS pp = testutil::DepthPresent(64, 64, D3DFMT_D16);
        StartDevice(d3d9hooks::Backend::GL, pp);
        if (!m_dev) return;
        for (auto [name, mesh] : {std::pair{"block_medium.x", &m_block}, std::pair{"frame_seg_medium.x", &m_segment}})
            ASSERT_EQ(D3DXLoadMeshFromXA(testutil::GameData(std::string("meshes/") + name).c_str(), D3DXMESH_MANAGED,
                                         m_dev, nullptr, nullptr, nullptr, nullptr, mesh),
                      D3D_OK)
                << name;
    }
    void TearDown() override {
        if (m_block) m_block->Release();
        if (m_segment) m_segment->Release();
        DeviceTest::TearDown();
    }

    // One frame of the scene with `particles` points; its hand-overs.
    uint64_t Frame(int particles) {
        const uint64_t before = d3d9hooks::HandOverCount();
        m_dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        m_dev->BeginScene();
        m_dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        const TL background[4] = {{0, 0, 0.5f, 1, 0xFF202020}, {64, 0, 0.5f, 1, 0xFF202020},
                                  {0, 64, 0.5f, 1, 0xFF202020}, {64, 64, 0.5f, 1, 0xFF202020}};
        m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, background, sizeof(TL));
        m_dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        for (int i = 0; i < kSegments; ++i) m_segment->DrawSubset(0);
        for (int i = 0; i < kBlocks; ++i) m_block->DrawSubset(0);
        std::vector<Point> points(static_cast<size_t>(particles), Point{0, 0, 5, 4, 0xFFFFFFFF});
        m_dev->SetFVF(D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
        if (particles)
            m_dev->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(particles), points.data(), sizeof(Point));
        // The text, and over everything a green square the test reads back.
        m_dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        std::vector<TL> glyphs;
        for (int g = 0; g < kGlyphs; ++g)
            for (int k : {0, 1, 2, 2, 1, 3}) glyphs.push_back({float(k & 1), float(k >> 1), 0.5f, 1, 0xFFFFFFFF});
        m_dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kGlyphs * 2, glyphs.data(), sizeof(TL));
        const TL square[4] = {{16, 16, 0.5f, 1, 0xFF00FF00}, {48, 16, 0.5f, 1, 0xFF00FF00},
                              {16, 48, 0.5f, 1, 0xFF00FF00}, {48, 48, 0.5f, 1, 0xFF00FF00}};
        m_dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(TL));
        m_dev->EndScene();
        const uint64_t handOvers = d3d9hooks::HandOverCount() - before;
        m_dev->Present(nullptr, nullptr, nullptr, nullptr);
        return handOvers;
    }
    DWORD CentrePixel() {
        UINT w = 0, h = 0;
        const std::vector<DWORD> p = d3d9hooks::ReadBackBuffer(m_dev, &w, &h);
        return p.empty() ? 0 : p[(h / 2) * w + w / 2] & 0xFFFFFF;
    }

    ID3DXMesh* m_block = nullptr;
    ID3DXMesh* m_segment = nullptr;
};

TEST_F(D3D9HandOver, APlayFrameOfTheRecordedSceneGoesInAtMostFourParts) {
    Frame(212);  // first uploads
    EXPECT_LE(Frame(212), 4u);
    // A burst is handed over in smaller parts of its own.
    EXPECT_GT(Frame(20000), 4u);
}

TEST_F(D3D9HandOver, AFlushWaitsForAnEarlierPartOnlyWhenThePartsInFlightHoldMoreThanTheBudget) {
    Frame(212);
    // No part is ever seen done, so every part of a frame stays in flight.
    d3d9hooks::SimulateSlowFences(true);
    struct Row {
        size_t budget;
        bool waits;
    };
    for (const Row& row : {Row{64 << 20, false}, Row{1, true}}) {
        d3d9hooks::SetSetupBudget(row.budget);
        d3d9hooks::MostSetupHeld(true);
        d3d9hooks::MostPartsInFlight(true);
        const uint64_t waits = d3d9hooks::PartWaits();
        const uint64_t parts = Frame(212);
        EXPECT_EQ(d3d9hooks::PartWaits() > waits, row.waits) << row.budget;
        // Unwaited for, every part stays in flight; waited for, only the newest and the late one.
        EXPECT_EQ(d3d9hooks::MostPartsInFlight(), row.waits ? 2 : static_cast<int>(parts)) << row.budget;
        EXPECT_GT(d3d9hooks::MostSetupHeld(), 0u);
    }
    d3d9hooks::SimulateSlowFences(false);
}

TEST_F(D3D9HandOver, PartsInFlightStayBoundedWhenTheDriverCannotKeepUp) {
    Frame(20000);
    const uint64_t parts = Frame(20000);
    d3d9hooks::SimulateSlowFences(true);
    // Past a budget smaller than any part, each flush waits for the part before.
    d3d9hooks::SetSetupBudget(1);
    d3d9hooks::MostPartsInFlight(true);
    // No part is ever seen done: after the one part allowed ahead, nothing
    // more is handed over, and the rest of each frame still reaches the picture.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_LE(Frame(20000), 2u);
        EXPECT_EQ(CentrePixel(), 0x00FF00u);
    }
    EXPECT_LE(d3d9hooks::MostPartsInFlight(), 2);
    d3d9hooks::SimulateSlowFences(false);
    d3d9hooks::SetSetupBudget(0);
    EXPECT_EQ(Frame(20000), parts);
}

}  // namespace
