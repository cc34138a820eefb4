// CFieldBlock, one cell of the field: the field holds a grid of them, and the
// figures, the rules and the effects read and fill cells.
#pragma once

#include <d3dx9math.h>

#include <cstdint>

// One cell of the field. value: -1 empty playable cell, -2 and below outside
// the playing area, 0..7 a block of that colour.
class CFieldBlock {
public:
    CFieldBlock();
    // Empties the cell; matrices, scale, position offset and wave offset stay.
    void Reset();

    bool IsBlock() const { return IsBlock(m_value); }
    bool IsEmpty() const { return IsEmpty(m_value); }
    bool IsWall() const { return IsWall(m_value); }
    // The same for a bare value, for rules that work on plain grids.
    static bool IsBlock(int32_t value) { return value >= 0; }
    static bool IsEmpty(int32_t value) { return value == -1; }
    static bool IsWall(int32_t value) { return value <= -2; }
    // No turn and no tilt: the block only moves and scales.
    bool IsUnturned() const {
        return m_rotation == D3DXVECTOR3(0.0f, 0.0f, 0.0f) && m_orientation.x == 0.0f && m_orientation.y == 0.0f &&
               m_orientation.z == 0.0f && m_orientation.w == 1.0f;
    }

    int32_t m_value;
    D3DXMATRIX m_clipMatrix;
    D3DXMATRIX m_worldViewInvTranspose;
    D3DXMATRIX m_worldViewTranspose;
    D3DXMATRIX m_invWorld;
    D3DXVECTOR3 m_scale;
    D3DXVECTOR3 m_positionOffset;
    D3DXVECTOR3 m_rotation;
    D3DXQUATERNION m_baseOrientation;
    D3DXQUATERNION m_orientation;  // displayed; moves towards a wobble's target
    int32_t m_motionCounter;       // rows still to fall (colour game: 1 while falling)
    float m_fallOffset;
    bool m_removalMark;
    D3DXVECTOR3 m_waveOffset;
};
