// The texture manager on the null device: sharing, reference counts, removal
// order, normal maps, the normalization cube, resource counting and the log.
#include "engine/TextureManager.h"

#include "engine/Loading.h"

#include <sys/stat.h>
#include <unistd.h>
#include "tests/engine/TextureTestEngine.h"
#include "tests/platform/TextureFiles.h"

namespace {

// Counts calls of the loading-screen callback. SetUp zeroes it before hooking the callback, so
// each test sees only its own requests; EveryRequestCountsAResource expects one step per
// GetTexture call, failed ones included.
int g_ProgressSteps = 0;
void CountProgress() { ++g_ProgressSteps; }

// Each test gets a fresh engine on the null device, with the texture manager pointed at the test's
// own temporary folder and the loading-screen callback hooked to the counter.
class TextureManagerTest : public textest::EngineTest {
protected:
    void SetUp() override {
        textest::EngineTest::SetUp();
        // If the base SetUp skipped the test, no engine is started.
        if (IsSkipped()) return;
        Start();
        m_Manager = CTextureManager::GetInstance();
        // Relative names in later requests resolve against this folder. FullPath rebuilds the same
        // join so that log lines can be matched exactly.
        m_Manager->SetTexturePath(m_Dir.path().c_str());
        g_ProgressSteps = 0;
        SetLoadingScreenProc(CountProgress);
    }
    void TearDown() override {
        // The callback is removed before the base teardown destroys the engine and the manager.
        SetLoadingScreenProc(nullptr);
        textest::EngineTest::TearDown();
    }

    // Writes a solid w × h PNG into the temporary folder and returns its full path. Without
    // arguments it is 16 × 16.
    std::string Png(const std::string& name, int w = 16, int h = 16, uint32_t colour = 0xff405060u) {
        return Write(name, texfiles::Png(w, h, texfiles::Solid(w, h, colour)));
    }
    // Joined with a backslash, as the manager's log lines spell the path, e.g. "<dir>\stone.png".
    std::string FullPath(const std::string& name) const { return m_Dir.path() + "\\" + name; }
    // The "Loading texture" lines logged for a name.
    int Lines(const std::string& name) const {
        int n = 0;
        // Only exact matches count, and each bool adds 0 or 1. A name logged twice therefore gives
        // 2.
        for (const auto& e : NewLog()) n += e.text == "Loading texture: (" + FullPath(name) + ") complete.";
        return n;
    }

    // Locks one face level, steps y rows by Pitch in bytes (Pitch can exceed width × 4), reads the
    // x-th 32-bit texel and unlocks.
    static uint32_t Texel(IDirect3DCubeTexture9* cube, int face, UINT level, UINT x, UINT y) {
        D3DLOCKED_RECT r;
        EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &r, nullptr, 0), D3D_OK);
        uint32_t v = reinterpret_cast<const uint32_t*>(static_cast<const char*>(r.pBits) + size_t(r.Pitch) * y)[x];
        cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
        return v;
    }

    // The singleton fetched in SetUp; tests that delete it fetch a new one before using it again.
    CTextureManager* m_Manager = nullptr;
};

TEST_F(TextureManagerTest, SharesByPathIgnoringCaseAndCountsUsers) {
    Png("stone.png", 100, 60);
    CTextureEntry* first = nullptr;
    CTextureEntry* second = nullptr;
    ASSERT_TRUE(m_Manager->GetTexture(&first, "stone.png", false, false, 10.0f));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_RefCount, 1u);
    EXPECT_EQ(std::string(first->m_Path), FullPath("stone.png"));
    // A 100 × 60 image is held in a 128 × 64 texture. The image size is kept apart, and the
    // extents give the used part: 100/128 = 0.78125 and 60/64 = 0.9375.
    EXPECT_FLOAT_EQ(first->m_Width, 128.0f);
    EXPECT_FLOAT_EQ(first->m_Height, 64.0f);
    EXPECT_FLOAT_EQ(first->m_ImageWidth, 100.0f);
    EXPECT_FLOAT_EQ(first->m_ImageHeight, 60.0f);
    EXPECT_FLOAT_EQ(first->m_UExtent, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(first->m_VExtent, 60.0f / 64.0f);
    EXPECT_FALSE(first->m_IsCube);
    EXPECT_NE(first->m_pTexture, nullptr);
    EXPECT_GE(Find("Loading texture: (" + FullPath("stone.png") + ") complete."), 0);

    // Another letter case of the same path (and a normal-map request) shares it.
    ASSERT_TRUE(m_Manager->GetTexture(&second, "STONE.PNG", false, true, 3.0f));
    // The lookup compares paths regardless of letter case, and a held texture is returned even
    // though this request asks for a normal map.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->m_RefCount, 2u);
    EXPECT_EQ(m_Manager->GetTextures().size(), 1u);
    D3DSURFACE_DESC desc;
    first->m_pTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);  // still the plain texture: the first load wins

    const std::string removed = "removing texture: (" + FullPath("stone.png") + ") - complete.";
    // The first removal only takes the count from 2 to 1: the entry stays and no removal line is
    // logged.
    m_Manager->RemoveTexture(first);
    EXPECT_EQ(m_Manager->GetTextures().size(), 1u);
    EXPECT_EQ(Find(removed), -1);
    // The second removal reaches zero, so the entry leaves the list and the removal line appears
    // in dark gray.
    m_Manager->RemoveTexture(first);
    EXPECT_TRUE(m_Manager->GetTextures().empty());
    int at = Find(removed);
    ASSERT_GE(at, 0);
    EXPECT_EQ(NewLog()[at].colour, "darkgray");
    // Something the manager does not hold is ignored.
    CTextureEntry stranger;
    // Neither a foreign entry nor nullptr should disturb the list, which is empty here anyway.
    m_Manager->RemoveTexture(&stranger);
    m_Manager->RemoveTexture(nullptr);
}

// Two names of one file (a link, a hard link, a path through ..) asked for the
// same way are one texture with one use per request and a line per name; asked for another way
// (size, mip levels, format, filter, a normal map, a cube) each is its own.
TEST_F(TextureManagerTest, OneFileUnderTwoNamesIsOneTextureOnlyWhenAskedTheSameWay) {
    // Six faces: the file loads as a 2D texture (its first face) and as a cube.
    std::vector<std::vector<uint32_t>> faces(6, texfiles::Solid(16, 16, 0xff405060u));
    // One six-face 16 × 16 DDS, reached again through a symbolic link, a hard link and a path
    // through "sub\..".
    Write("sky.dds", texfiles::Dds(16, 16, faces));
    ASSERT_EQ(symlink(m_Dir.file("sky.dds").c_str(), m_Dir.file("linked.dds").c_str()), 0);
    ASSERT_EQ(link(m_Dir.file("sky.dds").c_str(), m_Dir.file("hard.dds").c_str()), 0);
    // "sub" must exist for "sub\..\name" to resolve.
    ASSERT_EQ(mkdir(m_Dir.file("sub").c_str(), 0755), 0);
    // One request: the LoadTexture arguments that vary, and whether the result must be the first
    // request's entry.
    struct Request {
        const char* name;
        bool cube;
        UINT size, mips;
        D3DFORMAT format;
        DWORD filter;
        bool normalMap;
        bool shared;  // receives the first request's texture
    } requests[] = {
        {"sky.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false, true},
        {"linked.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false, true},
        {"hard.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false, true},
        {"sub\\..\\sky.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false, true},
        {"linked.dds", false, 8, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false, false},
        {"hard.dds", false, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false, false},
        {"sub\\..\\linked.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_X8R8G8B8, D3DX_FILTER_TRIANGLE, false, false},
        {"sub\\..\\hard.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_NONE, false, false},
        {"sub\\..\\sub\\..\\hard.dds", false, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, true, false},
        {"sub\\..\\sub\\..\\sky.dds", true, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE, false,
         false},
    };
    // Entries in request order; front() is the entry the first four requests share.
    std::vector<CTextureEntry*> entries;
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        CTextureEntry* entry = nullptr;
        // Shared or not, each new name or way of asking is a load with its line.
        const int before = Lines(r.name);
        // r.size is passed as both width and height, and r.filter as both filter arguments.
        // D3DX_DEFAULT, D3DFMT_UNKNOWN and D3DX_FILTER_TRIANGLE form the plain way of asking.
        EXPECT_TRUE(m_Manager->LoadTexture(&entry, r.cube, r.name, r.size, r.size, r.mips, 0, r.format, D3DPOOL_MANAGED,
                                           r.filter, r.filter, 0, nullptr, nullptr, r.normalMap, 3.0f));
        EXPECT_EQ(Lines(r.name), before + 1);
        ASSERT_NE(entry, nullptr);
        // For the first request the entry is compared with itself, which is true, as its shared
        // flag says. After that, each entry must equal front() exactly when the request is marked
        // shared.
        EXPECT_EQ(entry == (entries.empty() ? entry : entries.front()), r.shared);
        entries.push_back(entry);
    }
    // The four shared requests give a count of 4. The six differing requests each made an entry of
    // their own, so 1 + 6 = 7 entries.
    EXPECT_EQ(entries.front()->m_RefCount, 4u);
    EXPECT_EQ(m_Manager->GetTextures().size(), 7u);
    // A name asked for again the same way gets no line of its own.
    for (int i = 0; i < 4; ++i) {
        const int before = Lines(requests[i].name);
        CTextureEntry* again = nullptr;
        // Asked exactly like the first four, so the shared entry comes back with its count at 5;
        // RemoveTexture puts it back to 4.
        ASSERT_TRUE(m_Manager->LoadTexture(&again, false, requests[i].name, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE,
                                           0, nullptr, nullptr, false, 3.0f));
        EXPECT_EQ(Lines(requests[i].name), before) << requests[i].name;
        m_Manager->RemoveTexture(again);
    }
    // Each use goes back by the ordinary path; the last one unloads it.
    for (int i = 0; i < 4; ++i) m_Manager->RemoveTexture(entries[i]);
    // The four removals take the shared entry from 4 to 0 and unload it, leaving 7 − 1 = 6.
    EXPECT_EQ(m_Manager->GetTextures().size(), 6u);
}

TEST_F(TextureManagerTest, RemovalMovesTheLastEntryIntoTheGap) {
    CTextureEntry* e[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::string name = "t" + std::to_string(i) + ".png";
        Png(name);
        ASSERT_TRUE(m_Manager->GetTexture(&e[i], name.c_str(), false, false, 10.0f));
    }
    // Removing index 1 from [t0, t1, t2, t3] copies the last entry into the gap, giving [t0, t3,
    // t2]. The order of the list is not kept.
    m_Manager->RemoveTexture(e[1]);
    ASSERT_EQ(m_Manager->GetTextures().size(), 3u);
    EXPECT_EQ(m_Manager->GetTextures()[0], e[0]);
    EXPECT_EQ(m_Manager->GetTextures()[1], e[3]);
    EXPECT_EQ(m_Manager->GetTextures()[2], e[2]);

    // The destructor unloads what is left, in vector order, users or not.
    MarkLog();
    // Each of t0, t2 and t3 still has one user, yet the destructor unloads them all and clears the
    // instance pointer.
    delete m_Manager;
    EXPECT_EQ(CTextureManager::GetInstancePtr(), nullptr);
    const std::vector<std::string> expected = {
        "Destroying texture manager",
        "Unloading textures:",
        "unloading texture: (" + FullPath("t0.png") + ") - complete.",
        "unloading texture: (" + FullPath("t3.png") + ") - complete.",
        "unloading texture: (" + FullPath("t2.png") + ") - complete.",
        "unloading complete",
        "Destroying complete",
    };
    std::vector<textest::LogEntry> log = NewLog();
    ASSERT_GE(log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i].text, expected[i]);
    // The heading is blue and "unloading complete" is green.
    EXPECT_EQ(log[0].colour, "blue");
    EXPECT_EQ(log[5].colour, "green");
}

TEST_F(TextureManagerTest, EveryRequestCountsAResource) {
    Png("a.png");
    // The first 40 bytes of a valid PNG: the file exists but cannot be decoded.
    Write("broken.png", texfiles::Png(16, 16, texfiles::Solid(16, 16, 0)).substr(0, 40));
    // g_LoadedResources goes up once per request, whatever the outcome.
    const int before = g_LoadedResources;
    CTextureEntry* out = nullptr;
    EXPECT_TRUE(m_Manager->GetTexture(&out, "a.png", false, false, 10.0f));
    CTextureEntry* kept = out;
    // The shared hit still counts as a resource.
    EXPECT_TRUE(m_Manager->GetTexture(&out, "A.png", false, false, 10.0f));   // shared
    EXPECT_FALSE(m_Manager->GetTexture(&out, "missing.png", false, false, 10.0f));
    EXPECT_FALSE(m_Manager->GetTexture(&out, "broken.png", false, false, 10.0f));
    // A null name fails before any file is touched and logs the bold red empty-string line.
    EXPECT_FALSE(m_Manager->GetTexture(&out, nullptr, false, false, 10.0f));
    EXPECT_EQ(out, kept);  // failures leave the output alone
    // Five requests: two successes (one of them shared) and three failures, each counted once and
    // each one progress step.
    EXPECT_EQ(g_LoadedResources - before, 5);
    EXPECT_EQ(g_ProgressSteps, 5);
    EXPECT_EQ(m_Manager->GetTextures().size(), 1u);

    std::vector<textest::LogEntry> log = NewLog();
    // Matched letter for letter, spelling included.
    int empty = Find("Couldn't load texture, becouse file string is empty !");
    ASSERT_GE(empty, 0);
    EXPECT_TRUE(log[empty].bold);
    EXPECT_EQ(log[empty].colour, "red");
    int missing = Find("Error, couldn't load texture: (" + FullPath("missing.png") + ")");
    ASSERT_GE(missing, 0);
    EXPECT_TRUE(log[missing].bold);
    EXPECT_GE(Find("Error, couldn't load texture: (" + FullPath("broken.png") + ")"), 0);

    // The normalization cube is not a loaded resource.
    EXPECT_TRUE(m_Manager->CreateNormalizationCubeTexture(&out));
    EXPECT_EQ(g_LoadedResources - before, 5);
}

TEST_F(TextureManagerTest, BadFilesAreLoggedFailures) {
    std::string png = texfiles::Png(32, 32, texfiles::Solid(32, 32, 0xffffffffu));
    // Only the first 33 bytes of a 32 × 32 PNG, with two bytes then changed. The reader reports a
    // CRC error in the header.
    std::string huge = png.substr(0, 33);
    huge[18] = 0x40, huge[22] = 0x40;
    Write("zero.png", "");
    Write("huge.png", huge);
    // A DDS header for 1024 × 1024 followed by only five bytes of data.
    Write("lying.dds", texfiles::DdsHeader(1024, 1024, 1, false, 0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000u) +
                           "short");
    // A single-face DDS: it loads as a 2D texture, but the cube request below fails.
    Write("flat.dds", texfiles::Dds(4, 4, {texfiles::Solid(4, 4, 0xffffffffu)}));
    // A named pipe in place of a file.
    ASSERT_EQ(mkfifo(m_Dir.file("pipe.png").c_str(), 0644), 0);
    Write("runs.bmp", texfiles::BmpFile(2, -2, 8, 1, 1, std::string(4, '\0'), std::string("\2\0\0\1", 4)));
    // Each refusal's line, then the reader's reason on a line of its own.
    const struct {
        const char* name;
        bool cube;
        const char* reason;
    } cases[] = {
        {"zero.png", false, "file is empty"},
        {"huge.png", false, "bad image header: IHDR: CRC error"},
        {"lying.dds", false, "DDS data is shorter than its header says"},
        {"runs.bmp", false, "BMP run-length data cannot run top-down"},
        {"missing.png", false, "No such file or directory"},
        {"flat.dds", true, "the file holds no cube map"},
        {"pipe.png", false, "is a FIFO, not a file"},
    };
    // For each case: the request fails, out stays null, and the error line says "cube texture" or
    // "texture" according to c.cube. The very next log entry must be "   reason: " followed by the
    // reader's text.
    for (const auto& c : cases) {
        CTextureEntry* out = nullptr;
        EXPECT_FALSE(m_Manager->GetTexture(&out, c.name, c.cube, false, 10.0f)) << c.name;
        EXPECT_EQ(out, nullptr);
        int at = Find(std::string(c.cube ? "Error, couldn't load cube texture: (" : "Error, couldn't load texture: (") +
                      FullPath(c.name) + ")");
        ASSERT_GE(at, 0) << c.name;
        std::vector<textest::LogEntry> log = NewLog();
        // Makes sure the entry after the error exists before it is read.
        ASSERT_LT(size_t(at + 1), log.size()) << c.name;
        EXPECT_EQ(log[at + 1].text, std::string("   reason: ") + c.reason) << c.name;
    }
    // No failed request leaves an entry behind.
    EXPECT_TRUE(m_Manager->GetTextures().empty());

    // Paths that do not fit the buffers are cut (the folder) or refused (a file).
    CTextureEntry* out = nullptr;
    std::string longName(300, 'n');
    // A 300-character name does not fit the path buffer, so it is refused with a bold line instead
    // of being loaded.
    EXPECT_FALSE(m_Manager->GetTexture(&out, longName.c_str(), false, false, 10.0f));
    int refused = Find("Error, texture path is too long: (" + longName + ")");
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(NewLog()[refused].bold);
    std::string longFolder(400, 'f');
    // A 400-character folder is accepted but cut to its first 259 characters.
    EXPECT_TRUE(m_Manager->SetTexturePath(longFolder.c_str()));
    EXPECT_EQ(std::string(m_Manager->GetTexturePath()), longFolder.substr(0, 259));
    // A null folder returns false and logs a bold error.
    EXPECT_FALSE(m_Manager->SetTexturePath(nullptr));
    int at = Find("Error, path-string is empty !");
    ASSERT_GE(at, 0);
    EXPECT_TRUE(NewLog()[at].bold);
}

TEST_F(TextureManagerTest, CubeMapsAndNormalMaps) {
    std::vector<std::vector<uint32_t>> faces;
    // Each face is solid, with f added to the low byte so that the faces differ; face 5 is
    // 0xff102035.
    for (uint32_t f = 0; f < 6; ++f) faces.push_back(texfiles::Solid(32, 32, 0xff102030u + f));
    Write("cube.dds", texfiles::Dds(32, 32, faces));
    CTextureEntry* cube = nullptr;
    ASSERT_TRUE(m_Manager->GetTexture(&cube, "cube.dds", true, false, 10.0f));
    EXPECT_TRUE(cube->m_IsCube);
    // A cube entry fills only m_pCubeTexture; m_pTexture stays null.
    EXPECT_EQ(cube->m_pTexture, nullptr);
    ASSERT_NE(cube->m_pCubeTexture, nullptr);
    EXPECT_FLOAT_EQ(cube->m_Width, 32.0f);
    // 32 is already a power of two, so the extent is 1.
    EXPECT_FLOAT_EQ(cube->m_UExtent, 1.0f);
    // Face 5 is D3DCUBEMAP_FACE_NEGATIVE_Z; its top level holds that face's colour.
    EXPECT_EQ(Texel(cube->m_pCubeTexture, 5, 0, 3, 3), 0xff102035u);

    // Heights rising down the rows: the normals lean toward the top rows.
    std::vector<uint32_t> ramp(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ramp[y * 64 + x] = 0xff000000u | uint32_t(y * 4) << 16 | 0x80;
    Write("bump.png", texfiles::Png(64, 64, ramp, 3));
    CTextureEntry* bump = nullptr;
    ASSERT_TRUE(m_Manager->GetTexture(&bump, "bump.png", false, true, 3.0f));
    ASSERT_NE(bump->m_pTexture, nullptr);
    D3DSURFACE_DESC desc;
    bump->m_pTexture->GetLevelDesc(0, &desc);
    // A normal-map request comes back as A8R8G8B8 with a full mip chain: 64, 32, 16, 8, 4, 2, 1
    // makes 7 levels.
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(bump->m_pTexture->GetLevelCount(), 7u);
    EXPECT_FLOAT_EQ(bump->m_ImageWidth, 64.0f);
    D3DLOCKED_RECT r;
    ASSERT_EQ(bump->m_pTexture->LockRect(0, &r, nullptr, 0), D3D_OK);
    // The texel at column 32, row 32, in the middle of the image.
    uint32_t n = reinterpret_cast<const uint32_t*>(static_cast<const char*>(r.pBits) + r.Pitch * 32)[32];
    bump->m_pTexture->UnlockRect(0);
    // The red byte stays near 128 because nothing changes along x.
    EXPECT_NEAR(int((n >> 16) & 0xff), 128, 1);
    // A green byte well under 128 shows the normal tilted along y by the row ramp.
    EXPECT_LT((n >> 8) & 0xff, 120u);

    // Set binds the cube or the 2D texture on the asked stage.
    d3d9hooks::ClearCallLog();
    // Each Set issues one SetTexture on the given stage. The call is checked by its first 13
    // characters, e.g. "SetTexture(2,".
    EXPECT_EQ(cube->Set(2), D3D_OK);
    EXPECT_EQ(bump->Set(1), D3D_OK);
    std::vector<std::string> calls = d3d9hooks::CallsStartingWith("SetTexture(");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].compare(0, 13, "SetTexture(2,"), 0) << calls[0];
    EXPECT_EQ(calls[1].compare(0, 13, "SetTexture(1,"), 0) << calls[1];
}

TEST_F(TextureManagerTest, NormalizationCubeTexels) {
    CTextureEntry* entry = nullptr;
    ASSERT_TRUE(m_Manager->CreateNormalizationCubeTexture(&entry));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->m_IsCube);
    // The cube has no user count and an empty path, yet it is held in the list.
    EXPECT_EQ(entry->m_RefCount, 0u);
    EXPECT_STREQ(entry->m_Path, "");
    EXPECT_FLOAT_EQ(entry->m_Width, 256.0f);
    EXPECT_FLOAT_EQ(entry->m_Height, 256.0f);
    EXPECT_EQ(m_Manager->GetTextures().size(), 1u);
    EXPECT_GE(Find("Creating normalization cube texture complete."), 0);
    IDirect3DCubeTexture9* cube = entry->m_pCubeTexture;
    ASSERT_NE(cube, nullptr);
    // Levels from 256 down to 1 make 9.
    ASSERT_EQ(cube->GetLevelCount(), 9u);
    D3DSURFACE_DESC desc;
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // Truncation: just off the +X axis gives 253, not 254.
    EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_X, 0, 127, 127), 0x00fd7f7fu);
    // A corner of +Z: (-1, 1, 1) / sqrt(3).
    EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_Z, 0, 0, 0), 0x0035c8c8u);
    // -Y, last texel: (1, -1, -1) / sqrt(3).
    EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_NEGATIVE_Y, 0, 255, 255), 0x00c83535u);
    // The 1 x 1 level faces the axes exactly: (1, 0, 0) is (254, 127, 127).
    EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_X, 8, 0, 0), 0x00fe7f7fu);
    // Each channel is (n + 1) × 127, truncated. So −1 gives 0, 0 gives 127, 1 gives 254, and (1/√3
    // + 1) × 127 ≈ 200.3 gives 200 (0xc8). −Z at the 1 × 1 level is therefore red 127, green 127,
    // blue 0.
    EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_NEGATIVE_Z, 8, 0, 0), 0x007f7f00u);
}

TEST_F(TextureManagerTest, ConstructionLogAndPath) {
    // With the singleton deleted, GetInstance builds a new manager, so its construction lines and
    // its empty starting path can be checked.
    delete m_Manager;
    MarkLog();
    m_Manager = CTextureManager::GetInstance();
    EXPECT_STREQ(m_Manager->GetTexturePath(), "");
    std::vector<textest::LogEntry> log = NewLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Initializing texture manager");
    EXPECT_EQ(log[0].colour, "blue");
    EXPECT_EQ(log[1].text, "Complete");
    EXPECT_EQ(log[1].colour, "green");
    // After the two construction lines come the heading, "path = …" in dark gray, and "Complete".
    EXPECT_TRUE(m_Manager->SetTexturePath("data\\textures"));
    log = NewLog();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[2].text, "Setting texture path:");
    EXPECT_EQ(log[3].text, "path = data\\textures");
    EXPECT_EQ(log[3].colour, "darkgray");
    EXPECT_EQ(log[4].text, "Complete");
}

}  // namespace
