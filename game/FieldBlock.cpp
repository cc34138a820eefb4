/*
 * Builds and empties field cells. A new cell is empty (-1) with a 0.1 scale, identity orientations
 * and identity matrices, except for a zeroed inverse world matrix.
 */
#include "game/FieldBlock.h"

#include <cstring>

namespace {

D3DXQUATERNION Identity() { return D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f); }

}  // namespace

CFieldBlock::CFieldBlock()
    : m_value(-1),
      m_scale(0.1f, 0.1f, 0.1f),
      m_positionOffset(0.0f, 0.0f, 0.0f),
      m_rotation(0.0f, 0.0f, 0.0f),
      m_baseOrientation(Identity()),
      m_orientation(Identity()),
      m_motionCounter(0),
      m_fallOffset(0.0f),
      m_removalMark(false),
      m_waveOffset(0.0f, 0.0f, 0.0f) {
    D3DXMatrixIdentity(&m_clipMatrix);
    D3DXMatrixIdentity(&m_worldViewInvTranspose);
    D3DXMatrixIdentity(&m_worldViewTranspose);
    memset(&m_invWorld, 0, sizeof m_invWorld);
}

// Matrices, scale and offsets are left alone, so a reused cell keeps its last placement until its
// matrices are rebuilt.
void CFieldBlock::Reset() {
    m_value = -1;
    m_motionCounter = 0;
    m_fallOffset = 0.0f;
    m_removalMark = false;
    m_rotation = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_baseOrientation = Identity();
    m_orientation = Identity();
}
