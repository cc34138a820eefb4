/*
 * Bursts a field block into flying pieces. The cell constructor reads the block's value, position,
 * size and diffuse colour from the field, creates kPieces pieces through Init, and registers
 * itself with the block part manager even when the cell gives no colour. Each piece follows a
 * fixed path under gravity and drags an object emitter trail whose colour, lifetime and spacing
 * change with age. CBlockPart::Update drops dead pieces and returns false once none are left; each
 * piece takes its trail out of the emitter manager and deletes it when the piece goes.
 */
#include "game/BlockPart.h"

#include <cmath>

#include "engine/GraphicsEngine.h"
#include "engine/Utils.h"
#include "game/BlockPartManager.h"
#include "game/GameField.h"
#include "game/ObjectEmitter.h"

namespace {
const float kTwoPi = 6.28318530718f;
const D3DXCOLOR kTrailFadeColor(0.7f, 0.9f, 1.0f, 0.2f);
const float kDeathHeight = -10.0f;
}  // namespace

CBlockPart::CBlockPart() = default;

CBlockPart::CBlockPart(int x, int y) {
    CGameField* field = CGameField::GetInstance();
    if (field && x >= 0 && y >= 0 && x < field->m_width && y < field->m_height) {
        int value = field->m_grid[y][x].m_value;
        // A value outside the material table leaves the part with no pieces, and its first Update
        // then reports it finished.
        if (value >= 0 && value < CGameField::kMaterials) {
            D3DXVECTOR3 centre;
            D3DXVECTOR2 size;
            field->GetBlockPosition(x, y, &centre, &size);
            const D3DCOLORVALUE& c = field->m_materials[value].Diffuse;
            Init(centre.x, centre.y, centre.z, size.x, size.y, c.r, c.g, c.b, c.a, kPieces);
        }
    }
    CBlockPartManager::GetInstance()->Add(this);
}

CBlockPart::~CBlockPart() {
    for (CBlockPartPiece* piece : pieces) delete piece;
    pieces.clear();
}

void CBlockPart::Init(float x, float y, float z, float spreadX, float spreadY, float r, float g, float b, float a,
                      int count) {
    float now = CGraphicsEngine::GetInstance()->GetTime();
    for (int i = 0; i < count; ++i) {
        // Each piece starts from the one before it, half a block nearer the camera.
        x = RandomFloat(x - spreadX / 2, x + spreadX / 2);
        y = RandomFloat(y - spreadY / 2, y + spreadY / 2);
        z = z - spreadX / 2;
        CBlockPartPiece* piece = new CBlockPartPiece();
        piece->spawn = piece->position = D3DXVECTOR3(x, y, z);
        float alpha = RandomFloat(0.0f, kTwoPi);
        float beta = RandomFloat(0.0f, kTwoPi);
        float speed = RandomFloat(1.0f, 30.0f);
        // The two random angles give a unit direction, which is multiplied by the speed, so pieces
        // leave in any direction at 1 to 30 units per unit of time.
        piece->velocity = D3DXVECTOR3(std::cos(alpha) * speed, std::sin(alpha) * std::cos(beta) * speed,
                                      std::sin(alpha) * std::sin(beta) * speed);
        piece->color = D3DXCOLOR(r, g, b, a);
        piece->startTime = now;

        CObjectEmitter* trail = new CObjectEmitter();
        trail->position = piece->spawn;
        trail->startSize = RandomFloat(0.7f, 1.8f);
        trail->endSize = 0.3f;
        trail->startColor = D3DXCOLOR(r, g, b, 0.5f);
        trail->endColor = D3DXCOLOR(r, g, b, 0.3f);
        trail->spacing = 0.3f;
        trail->lifetime = 0.2f;
        trail->m_Sorted = false;
        piece->trail = trail;
        pieces.push_back(piece);
    }
}

bool CBlockPart::Update() {
    if (pieces.empty()) return false;
    // Swap-and-pop removal: the last piece moves into slot i, which is checked again before i
    // advances, so order is not kept. The call that removes the final piece still returns true;
    // the next call returns false.
    for (size_t i = 0; i < pieces.size();) {
        if (pieces[i]->Update()) {
            ++i;
            continue;
        }
        delete pieces[i];
        pieces[i] = pieces.back();
        pieces.pop_back();
    }
    return true;
}


CBlockPartPiece::CBlockPartPiece()
    : spawn(0.0f, 0.0f, 0.0f),
      position(0.0f, 0.0f, 0.0f),
      velocity(0.0f, 0.0f, 0.0f),
      color(1.0f, 1.0f, 1.0f, 1.0f),
      startTime(0.0f),
      lifetime(2.0f),
      gravity(19.8f),
      trail(nullptr) {}

CBlockPartPiece::~CBlockPartPiece() {
    if (!trail) return;
    // The trail is removed from its manager before it is deleted.
    trail->RemoveFromManager();
    delete trail;
}

bool CBlockPartPiece::Update() {
    float t = CGraphicsEngine::GetInstance()->GetTime() - startTime;
    if (t > lifetime) return false;
    position.x = spawn.x + velocity.x * t;
    position.z = spawn.z + velocity.z * t;
    // Gravity enters as g t², not half of it, so after 1 time unit a piece is 19.8 below its
    // straight path. It dies after 2 time units or below height -10, whichever comes first.
    position.y = spawn.y + velocity.y * t - gravity * t * t;
    if (position.y < kDeathHeight) return false;
    if (!trail) return true;
    trail->position = position;
    float f = t / lifetime;
    // Applied every step, so the colour converges faster as the piece ages.
    trail->startColor += (kTrailFadeColor - trail->startColor) * f;
    // At half its life (f = 0.5), the trail's lifetime is 0.05 and its spacing 0.2.
    trail->lifetime = 0.2f - 0.3f * f;
    trail->spacing = 0.1f + 0.2f * f;
    return true;
}
