// CBlockPart, the fragment of a knocked-out block. Its flying pieces
// (CBlockPartPiece) live here: only the fragment makes and moves them.
#pragma once

#include <d3dx9math.h>

#include <vector>

class CObjectEmitter;

// One flying piece of a burst block, seen only through its glowing trail.
class CBlockPartPiece {
public:
    CBlockPartPiece();
    // Takes the trail out of the particle manager and deletes it.
    ~CBlockPartPiece();
    CBlockPartPiece(const CBlockPartPiece&) = delete;
    CBlockPartPiece& operator=(const CBlockPartPiece&) = delete;

    // False once the piece is dead (too old or fallen out of sight).
    bool Update();

    D3DXVECTOR3 spawn;
    D3DXVECTOR3 position;
    D3DXVECTOR3 velocity;
    D3DXCOLOR color;
    float startTime;
    float lifetime;
    float gravity;
    CObjectEmitter* trail;
};

// The fragment of one knocked-out block: a burst of pieces.
class CBlockPart {
public:
    static const int kPieces = 10;

    // A fragment of the block in field cell (x, y), which must still hold it;
    // hands itself to the fragment manager.
    CBlockPart(int x, int y);
    // An empty fragment, filled by Init; nobody owns it yet.
    CBlockPart();
    ~CBlockPart();
    CBlockPart(const CBlockPart&) = delete;
    CBlockPart& operator=(const CBlockPart&) = delete;

    void Init(float x, float y, float z, float spreadX, float spreadY, float r, float g, float b, float a,
              int count);
    // False once no piece is left.
    bool Update();

    std::vector<CBlockPartPiece*> pieces;
};
