/*
 * Builds the line game's falling four-by-four block figures and draws them. For each phase, a
 * figure's shape table says which frame cells hold blocks. SetShape and SetNextPhase copy that
 * mask into the sixteen blocks through LayOut, CanBe tests a shape and phase against the field
 * grid, and Build copies the blocks into field cells through LandingCell. Update turns the
 * figure's cell position, pivot, phase angle and swing into a world matrix per block and passes it
 * to ComputeBlockMatrices; RenderFigureBlocks then uploads those matrices per block on whichever
 * of the field's three drawing paths is active. The special figure reuses all of this with its own
 * table, block value and start row.
 */
#include "game/BlockFigure.h"

#include <algorithm>
#include <cmath>

#include "audio/SoundEngine.h"
#include "engine/Camera.h"
#include "engine/GraphicsEngine.h"
#include "engine/Log.h"
#include "engine/Mesh.h"
#include "engine/ShaderManager.h"
#include "engine/TextureEntry.h"
#include "engine/Utils.h"
#include "game/FigureGenerator.h"
#include "game/GameMode.h"
#include "game/GameSettings.h"
#include "game/LitConstants.h"

namespace {
constexpr float kPi = D3DX_PI;
}  // namespace

// Seven shapes, indexed by shape. Shapes 0 to 3 have two phases followed by two zero records, and
// the square (3) repeats one mask in both phases, differing only in direction and angle. Read each
// argument as a row: in shape 0, phase 0, the row 100 four times is 0100, the frame's second
// column; phase 1 lays 1111 across the third row.
const SFigureShape CBlockFigure::kShapes[kShapeCount] = {
    {2, {FigurePhase(100, 100, 100, 100, 1, 2, 1, 0), FigurePhase(0, 0, 1111, 0, 1, 2, 0, kPi / 2), {}, {}}},
    {2, {FigurePhase(1100, 110, 0, 0, 1, 1, 1, 0), FigurePhase(10, 110, 100, 0, 1, 1, 0, kPi / 2), {}, {}}},
    {2, {FigurePhase(110, 1100, 0, 0, 1, 1, 1, 0), FigurePhase(100, 110, 10, 0, 1, 1, 0, kPi / 2), {}, {}}},
    {2, {FigurePhase(110, 110, 0, 0, 1.5f, 0.5f, 1, 0), FigurePhase(110, 110, 0, 0, 1.5f, 0.5f, 0, kPi / 2), {}, {}}},
    {4,
     {FigurePhase(1110, 100, 0, 0, 1, 1, 1, 0),
      FigurePhase(10, 110, 10, 0, 1, 1, 1, kPi / 2),
      FigurePhase(0, 100, 1110, 0, 1, 1, 1, kPi),
      FigurePhase(1000, 1100, 1000, 0, 1, 1, 1, 3 * kPi / 2)}},
    {4,
     {FigurePhase(110, 100, 100, 0, 1, 1, 1, 0),
      FigurePhase(0, 1110, 10, 0, 1, 1, 1, kPi / 2),
      FigurePhase(100, 100, 1100, 0, 1, 1, 1, kPi),
      FigurePhase(1000, 1110, 0, 0, 1, 1, 1, 3 * kPi / 2)}},
    {4,
     {FigurePhase(110, 10, 10, 0, 2, 1, 1, 0),
      FigurePhase(1, 111, 0, 0, 2, 1, 1, kPi / 2),
      FigurePhase(10, 10, 11, 0, 2, 1, 1, kPi),
      FigurePhase(0, 111, 100, 0, 2, 1, 1, 3 * kPi / 2)}},
};

// The block value, and so the material, for each shape in kShapes order; LayOut uses it only when
// m_value is not accepted as a block value.
const int CBlockFigure::kShapeColors[kShapeCount] = {0, 1, 3, 2, 4, 5, 6};

// D3DX multiplies row vectors, so world times view-projection maps object space to clip space. The
// clip, world-view and inverse-transpose world-view matrices are stored transposed for the shader
// constants. The inverse world is kept untransposed because RenderFigureBlocks transforms the eye
// and light into block space with it.
void ComputeBlockMatrices(CFieldBlock& block, const D3DXMATRIX& world) {
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    const D3DXMATRIX& view = engine->GetCamera()->GetViewMatrix();
    const D3DXMATRIX clip = world * *engine->GetViewProjMatrix();
    const D3DXMATRIX worldView = world * view;
    D3DXMATRIX inv;
    D3DXMatrixTranspose(&block.m_clipMatrix, &clip);
    D3DXMatrixInverse(&inv, nullptr, &worldView);
    D3DXMatrixTranspose(&block.m_worldViewInvTranspose, &inv);
    D3DXMatrixTranspose(&block.m_worldViewTranspose, &worldView);
    D3DXMatrixInverse(&block.m_invWorld, nullptr, &world);
}

// The bounds test runs before the wall test, so m_grid is never indexed out of range.
CFieldBlock* LandingCell(int column, int row, const char* figure) {
    CGameField* field = CGameField::GetInstance();
    if (column < 0 || column >= field->m_width || row < 0 || row >= field->m_height ||
        field->m_grid[row][column].IsWall()) {
        g_Log.PrintBold("red", "Error, %s landed a block outside the play area at column %d, row %d", figure,
                        column, row);
        return nullptr;
    }
    return &field->m_grid[row][column];
}

// The ordinary figure uses its own seven-shape table, value -1 and a trail coloured from the
// diffuse material.
CBlockFigure::CBlockFigure() : CBlockFigure(kShapes, kShapeCount, -1, CFigureTrail::ColorSource::Diffuse, "block figure") {}

CBlockFigure::CBlockFigure(const SFigureShape* shapes, int shapeCount, int value, CFigureTrail::ColorSource source,
                           const char* name)
    : trail(4, source), m_shapes(shapes), m_shapeCount(shapeCount), m_value(value), m_name(name) {}

CBlockFigure::~CBlockFigure() = default;

void CBlockFigure::SetShape(int shapeIndex, int phaseIndex) {
    // The shape is clamped first because the phase limit depends on it. SetShape(9, 3) gives shape
    // 6, phase 3, while SetShape(3, 3) gives the square at phase 1, since it has only two phases.
    shape = std::clamp(shapeIndex, 0, m_shapeCount - 1);
    phase = std::clamp(phaseIndex, 0, m_shapes[shape].phaseCount - 1);
    LayOut();
}

void CBlockFigure::LayOut() {
    // All sixteen cells are rewritten, so a cell filled in the previous phase becomes -1, the
    // value the drawing and landing loops skip.
    const int color = CFieldBlock::IsBlock(m_value) ? m_value : kShapeColors[shape];
    const SFigurePhase& p = CurrentPhase();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) blocks[r * 4 + c].m_value = p.mask[r][c] ? color : -1;
}

void CBlockFigure::Init() {
    kind = kBlock;
    preview = true;
    rotate = 0.0f;
    x = -11.0f;
    y = 10.0f;
    z = 20.0f;
    // Whatever RandomInt returns at its upper end, the clamp in SetShape keeps the pick inside the
    // table. Init sets preview first, so the Update call takes the preview branch at x -11, y 10,
    // z 20.
    SetShape(RandomInt(0, m_shapeCount), 0);
    Update();
}

bool CBlockFigure::Start() {
    CGameField* field = CGameField::GetInstance();
    preview = false;
    rotate = 0.0f;
    y = 1.0f;
    // Centres the four-column frame: a field 10 wide gives x = 3, which is columns 3 to 6. No
    // collision test is made, so this Start always returns true.
    x = static_cast<float>(field->m_width / 2 - 2);
    Update();
    return true;
}

// A type or phase of -1 means the current one. Only the cells the mask fills are tested, so the
// frame may overhang the field edge: shape 0, phase 0 at cx = -1 uses only column 0 and can fit. A
// shape or phase index outside the table fails instead of being read.
bool CBlockFigure::CanBe(int cx, int cy, int type, int phaseIndex) {
    if (type == -1) type = shape;
    if (phaseIndex == -1) phaseIndex = phase;
    if (type < 0 || type >= m_shapeCount || phaseIndex < 0 || phaseIndex >= m_shapes[type].phaseCount) return false;
    CGameField* field = CGameField::GetInstance();
    const SFigurePhase& p = m_shapes[type].phases[phaseIndex];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!p.mask[r][c]) continue;
            const int gx = cx + c, gy = cy + r;
            if (gx < 0 || gx >= field->m_width || gy < 0 || gy >= field->m_height) return false;
            if (!field->m_grid[gy][gx].IsEmpty()) return false;
        }
    return true;
}

void CBlockFigure::Build() {
    const float angle = CurrentPhase().angle;
    if (CFigureGenerator* generator = CFigureGenerator::GetInstancePtr())
        CSoundEngine::GetInstance()->PlaySound(generator->landingSound, kGameSound);
    // The position is truncated to whole cells. Each target cell is Reset before it takes the
    // block's value and the phase angle as its z rotation, so nothing of its earlier state
    // remains.
    const int bx = static_cast<int>(x), by = static_cast<int>(y);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const CFieldBlock& block = blocks[r * 4 + c];
            if (block.IsEmpty()) continue;
            CFieldBlock* cell = LandingCell(bx + c, by + r, m_name);
            if (!cell) continue;
            cell->Reset();
            cell->m_value = block.m_value;
            cell->m_rotation = D3DXVECTOR3(0.0f, 0.0f, angle);
        }
}

// Wraps to 0 after the last phase: phase 1 of a two-phase shape gives 0, and phase 2 of a
// four-phase shape gives 3.
int CBlockFigure::GetNextPhase() {
    const int next = phase + 1;
    return next >= m_shapes[shape].phaseCount ? 0 : next;
}

void CBlockFigure::SetNextPhase() {
    phase = GetNextPhase();
    LayOut();
}

void CBlockFigure::Update() {
    CGameField* field = CGameField::GetInstance();
    // One cell step in world units, spacing plus offset; it turns cell coordinates into positions,
    // and below turns positions back into cells.
    const float sx = field->m_blockSpacing.x + field->m_blockOffset.x;
    const float sy = field->m_blockSpacing.y + field->m_blockOffset.y;

    // The preview is placed apart from the field, with no trail. It is flipped half a turn about
    // X, so y and z change sign and rows run downward, then moved to its own x, y, z instead of
    // through the field matrix.
    if (preview) {
        trail.SwitchOff();
        D3DXMATRIX flip, place;
        D3DXMatrixRotationX(&flip, kPi);
        D3DXMatrixTranslation(&place, x * sx, y * sy, z);
        const D3DXMATRIX tail = flip * place;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                CFieldBlock& block = blocks[r * 4 + c];
                if (block.IsEmpty()) continue;
                D3DXMATRIX S, T;
                D3DXMatrixScaling(&S, block.m_scale.x, block.m_scale.y, block.m_scale.z);
                D3DXMatrixTranslation(&T, c * sx, r * sy, 0.0f);
                // In row-vector order, the block is scaled, placed in its frame cell, and then the
                // whole figure is flipped and moved.
                ComputeBlockMatrices(block, S * T * tail);
            }
        return;
    }

    const SFigurePhase& p = CurrentPhase();
    trail.Update(blocks, x, y, rotate, p.pivotX, p.pivotY);

    // The grid centre in cells, for example 4.5 for a width of 10. inField places the figure
    // relative to it before the field matrix is applied.
    const float cx = (field->m_width - 1) / 2.0f, cy = (field->m_height - 1) / 2.0f;
    const float px = p.pivotX * sx, py = p.pivotY * sy;
    D3DXMATRIX Ra, Rr;
    D3DXMatrixRotationZ(&Ra, p.angle);
    // Ra turns each block by the phase's own angle. Rr swings the figure about its pivot, with
    // direction choosing the sign of rotate.
    D3DXMatrixRotationZ(&Rr, p.direction == 1 ? rotate : -rotate);

    // Finds the first row, counting from 0, that holds any block; with none, the last row is used.
    // Two rows are then subtracted and the result clamped at 0, so a first block row of 8 gives
    // top 6.
    int top = field->m_height - 1;
    for (int row = 0; row < field->m_height; ++row) {
        bool any = false;
        for (int col = 0; col < field->m_width && !any; ++col) any = field->m_grid[row][col].IsBlock();
        if (any) {
            top = row;
            break;
        }
    }
    top = std::max(top - 2, 0);

    D3DXMATRIX place, inField;
    D3DXMatrixTranslation(&place, x * sx + px, y * sy + py, 0.0f);
    D3DXMatrixTranslation(&inField, (x - cx) * sx + px, (y - cy) * sy + py, 0.0f);
    const D3DXMATRIX tail = inField * field->m_fieldMatrix;
    const float now = CGraphicsEngine::GetInstance()->GetTime();

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            CFieldBlock& block = blocks[r * 4 + c];
            if (block.IsEmpty()) continue;
            D3DXMATRIX S, T;
            D3DXMatrixScaling(&S, block.m_scale.x, block.m_scale.y, block.m_scale.z);
            // T measures the cell from the pivot so that Rr swings about the pivot; place and
            // inField add the pivot back.
            D3DXMatrixTranslation(&T, c * sx - px, r * sy - py, 0.0f);
            const D3DXMATRIX M = S * Ra * T * Rr;
            const D3DXMATRIX centreM = M * place;
            // The block's current position in cells, read from the translation row of its matrix
            // before the field matrix is applied.
            const float gx = centreM._41 / sx, gy = centreM._42 / sy;
            float k = field->m_alpha;
            // For rows above top, the field displacement is scaled linearly from m_beta at row 0
            // towards m_alpha at row top; with top 6 and gy 3, k lies halfway between them. When
            // top is 0 the branch is skipped, which avoids a division by zero.
            if (top != 0 && gy < top) k = field->m_beta + (field->m_alpha - field->m_beta) * gy / top;
            const D3DXVECTOR3 offset = field->FieldUpdate(gx, gy, now) * k;
            D3DXMATRIX O;
            D3DXMatrixTranslation(&O, offset.x, offset.y, offset.z);
            // The displacement O comes after the block's turns, so it shifts the block without
            // being rotated by them.
            ComputeBlockMatrices(block, M * O * tail);
        }
}

// The block figure's own matrix on the pixel-program path: its inverse world.
void CBlockFigure::Render() { RenderFigureBlocks(blocks, 16, preview, &CFieldBlock::m_invWorld); }

// Empty blocks are skipped on every path, and nothing is drawn when there is no device.
void RenderFigureBlocks(const CFieldBlock* blocks, int count, bool preview, D3DXMATRIX CFieldBlock::*highPathIt) {
    CGameField* field = CGameField::GetInstance();
    CGraphicsEngine* engine = CGraphicsEngine::GetInstance();
    IDirect3DDevice9* device = engine->GetDevice();
    if (!device) return;
    CShaderManager* shaders = CShaderManager::GetInstance();
    // Detail level and block value are clamped, so an out-of-range setting picks the nearest mesh
    // or material.
    CMesh* mesh = field->m_meshes[std::clamp(g_BlocksDetails, 0, 2)];
    auto material = [field](const CFieldBlock& block) -> const D3DMATERIAL9& {
        return field->m_materials[std::clamp(block.m_value, 0, CGameField::kMaterials - 1)];
    };
    // The fixed-function path draws each block with its inverse-world matrix and diffuse colour
    // only, then returns before any shader state is touched.
    if (field->GetShaderPath() == CGameField::kFixedFunction) {
        field->BeginFixedFunctionBlocks(device);
        for (int i = 0; i < count; ++i)
            if (!blocks[i].IsEmpty())
                field->DrawFixedFunctionBlock(device, mesh, blocks[i].m_invWorld, material(blocks[i]).Diffuse);
        field->EndFixedFunctionBlocks(device);
        return;
    }
    const bool pathA = field->GetShaderPath() == CGameField::kHighPath;
    CVertexShader* vs = field->m_vertexShader;
    CPixelShader* ps = field->m_pixelShader;

    // The high path binds textures to three stages and the other shader path to stage 0 only; a
    // stage without a texture keeps whatever was bound before.
    for (int stage = 0; stage < (pathA ? 3 : 1); ++stage)
        if (field->m_textures[stage]) field->m_textures[stage]->Set(stage);
    shaders->SetVertexShader(vs);
    if (pathA) {
        shaders->SetPixelShader(ps);
    } else {
        shaders->SetPixelShader(nullptr);
        shaders->SetVertexDeclaration(field->m_vertexDeclaration);
    }

    D3DXMATRIX invView;
    D3DXMatrixInverse(&invView, nullptr, &engine->GetCamera()->GetViewMatrix());
    // The translation row of the inverse view matrix is the camera's position in world space.
    const D3DXVECTOR3 eyeWorld(invView._41, invView._42, invView._43);
    // The light has fixed world positions: one for the non-high shader path, one for the preview
    // and one for a figure in the field.
    const D3DXVECTOR3 lightWorld = !pathA ? D3DXVECTOR3(0, 0, -10)
                                   : preview ? D3DXVECTOR3(-5, 10, 10)
                                             : D3DXVECTOR3(0, 0, 10);

    for (int i = 0; i < count; ++i) {
        const CFieldBlock& block = blocks[i];
        if (block.IsEmpty()) continue;
        D3DXVECTOR3 e3, l3;
        // The eye and light are moved into the block's object space through its inverse world as
        // points, with w = 1.
        D3DXVec3TransformCoord(&e3, &eyeWorld, &block.m_invWorld);
        D3DXVec3TransformCoord(&l3, &lightWorld, &block.m_invWorld);
        const D3DXVECTOR4 eye(e3.x, e3.y, e3.z, 1.0f), light(l3.x, l3.y, l3.z, 1.0f);
        const D3DMATERIAL9& m = material(block);
        CLitConstants constants;
        constants.LightAndEye(&light.x, &eye.x);
        // Where the other path uploads the inverse-transpose world-view, the high path uploads the
        // caller's chosen member. Only the other path adds specular colour and falloff.
        if (pathA)
            constants.Matrices(block.m_clipMatrix, block.*highPathIt, block.m_worldViewTranspose)
                .Colours(&m.Diffuse.r, &m.Ambient.r);
        else
            constants.Matrices(block.m_clipMatrix, block.m_worldViewInvTranspose, block.m_worldViewTranspose)
                .Colours(&m.Diffuse.r, &m.Ambient.r, &m.Specular.r)
                .Falloff();
        // The pixel shader gets constants only on the high path, matching the shader bound above.
        // Without a mesh, the constants are set but nothing is drawn.
        SetLitConstants(vs, pathA ? ps : nullptr, constants);
        if (mesh) mesh->Render(device, true, true);
    }
}

// Every special phase pivots at 1.5, 1.5, the centre of the frame, so the swing turns each shape
// about that centre.
const SFigureShape CSpecialBlockFigure::kShapes[kShapeCount] = {
    // hollow square
    {2, {FigurePhase(1111, 1001, 1001, 1111, 1.5f, 1.5f, 1, 0),
         FigurePhase(1111, 1001, 1001, 1111, 1.5f, 1.5f, 0, kPi / 2),
         {},
         {}}},
    // double bar
    {2, {FigurePhase(1111, 110, 110, 1111, 1.5f, 1.5f, 1, 0),
         FigurePhase(1001, 1111, 1111, 1001, 1.5f, 1.5f, 0, kPi / 2),
         {},
         {}}},
    // zigzag
    {4,
     {FigurePhase(1100, 110, 11, 1, 1.5f, 1.5f, 1, 0),
      FigurePhase(1, 11, 110, 1100, 1.5f, 1.5f, 1, kPi / 2),
      FigurePhase(1000, 1100, 110, 11, 1.5f, 1.5f, 1, kPi),
      FigurePhase(11, 110, 1100, 1000, 1.5f, 1.5f, 1, 3 * kPi / 2)}},
    // spiral
    {4,
     {FigurePhase(1011, 1010, 1010, 1110, 1.5f, 1.5f, 1, 0),
      FigurePhase(1111, 1000, 1111, 1, 1.5f, 1.5f, 1, kPi / 2),
      FigurePhase(111, 101, 101, 1101, 1.5f, 1.5f, 1, kPi),
      FigurePhase(1000, 1111, 1, 1111, 1.5f, 1.5f, 1, 3 * kPi / 2)}},
};

CSpecialBlockFigure::CSpecialBlockFigure()
    : CBlockFigure(kShapes, kShapeCount, kValue, CFigureTrail::ColorSource::Ambient, "special figure") {}

// The base Init sets kind to kBlock, so kSpecial has to be assigned after it.
void CSpecialBlockFigure::Init() {
    CBlockFigure::Init();
    kind = kSpecial;
}

bool CSpecialBlockFigure::Start() {
    CGameField* field = CGameField::GetInstance();
    preview = false;
    rotate = 0.0f;
    // Starts at row 0 instead of the ordinary figure's row 1. Start returns false unless the shape
    // fits both there and one row lower, so blocks in those top rows stop the special figure from
    // starting.
    y = 0.0f;
    x = static_cast<float>(field->m_width / 2 - 2);
    Update();
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    return CanBe(cx, cy + 1, -1, -1) && CanBe(cx, cy, -1, -1);
}
