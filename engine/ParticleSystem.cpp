/*
 * Holds up to m_MaxParticles particle pointers and turns the live ones into point-sprite vertices.
 * A system with its own vertex buffer fills and draws itself through Update and Render. A system
 * without one has its count summed by the particles manager, which calls FillVertices into the
 * shared buffer. The constructor registers with the manager when asked and creates the own buffer;
 * InvalidateDeviceObjects and RestoreDeviceObjects release and recreate it around a device reset.
 */
#include "engine/ParticleSystem.h"

#include <algorithm>
#include <cstring>

#include "engine/ParticleSystemsManager.h"

// Larger z comes first; used only when m_Sorted is set.
bool CompareParticleDepth(const CParticle* a, const CParticle* b) { return a->m_Position.z > b->m_Position.z; }

CParticleSystem::CParticleSystem(CTextureEntry* texture, unsigned maxParticles, bool ownVertexBuffer,
                                 bool registerSystem)
    : m_Registered(false),
      m_Enabled(true),
      m_Sorted(false),
      m_OwnVertexBuffer(ownVertexBuffer),
      m_ParticleCount(0),
      m_pVertexBuffer(nullptr),
      m_pTexture(texture),
      m_MaxParticles(maxParticles),
      m_FilledVertices(0) {
    // The manager can refuse the system when full, and m_Registered then stays false.
    if (registerSystem) m_Registered = CParticleSystemsManager::GetInstance()->AddSystem(this);
    CParticleSystem::RestoreDeviceObjects();
}

CParticleSystem::~CParticleSystem() {
    // Systems deleted after the manager (at exit) must not create it again.
    CParticleSystemsManager* manager = CParticleSystemsManager::GetInstancePtr();
    if (manager && manager->m_SystemCount > 0) --manager->m_SystemCount;
    CParticleSystem::InvalidateDeviceObjects();
    // The system deletes the particles still in its list.
    for (CParticle* particle : m_Particles) delete particle;
    m_Particles.clear();
    m_SortBuffer.clear();
    m_ParticleCount = 0;
}

bool CParticleSystem::Update() {
    if (!m_Enabled || !m_OwnVertexBuffer) return true;
    // Without a buffer (creation failed, or between invalidate and restore)
    // the system lives on and fills again once the buffer is back.
    if (!m_pVertexBuffer) return true;
    void* data = nullptr;
    // The lock covers m_ParticleCount vertices; AddParticle keeps that at most m_MaxParticles, the
    // size the buffer was made with, and only live particles are written.
    if (FAILED(m_pVertexBuffer->Lock(0, m_ParticleCount * sizeof(PointSpriteVertex), &data, D3DLOCK_DISCARD)))
        return false;
    BYTE* write = static_cast<BYTE*>(data);
    m_FilledVertices = FillVertices(write);
    m_pVertexBuffer->Unlock();
    return true;
}

void CParticleSystem::InvalidateDeviceObjects() {
    if (m_OwnVertexBuffer && m_pVertexBuffer) {
        m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
    m_FilledVertices = 0;
}

bool CParticleSystem::RestoreDeviceObjects() {
    // Shared-buffer systems have nothing to create, and an own buffer that already exists is kept.
    if (!m_OwnVertexBuffer || m_pVertexBuffer) return true;
    m_pVertexBuffer = CreatePointSpriteBuffer(m_MaxParticles);
    return m_pVertexBuffer != nullptr;
}

void CParticleSystem::Render() {
    // Only what the last fill wrote: dead particles leave no vertex behind.
    DrawPointSprites(m_pVertexBuffer, 0, m_FilledVertices, m_pTexture);
}

void CParticleSystem::RemoveFromManager() {
    CParticleSystemsManager* manager = CParticleSystemsManager::GetInstancePtr();
    if (manager) manager->RemoveSystem(this);
    m_Registered = false;
}

unsigned CParticleSystem::GetParticleCount() { return m_ParticleCount; }

bool CParticleSystem::AddParticle(CParticle* particle) {
    // At m_MaxParticles the particle is refused and stays the caller's.
    if (!particle || m_Particles.size() >= m_MaxParticles) return false;
    m_Particles.push_back(particle);
    ++m_ParticleCount;
    return true;
}

void CParticleSystem::RemoveParticle(ParticleVector::iterator& position) {
    if (position == m_Particles.end()) return;
    // position moves to the next element, so the caller's loop must not advance it again; the
    // particle itself is not deleted.
    position = m_Particles.erase(position);
    --m_ParticleCount;
}

unsigned CParticleSystem::FillVertices(BYTE*& writePointer) {
    if (!writePointer) return 0;
    const ParticleVector* source = &m_Particles;
    if (m_Sorted) {
        // A copy is sorted, so m_Particles keeps its insertion order.
        m_SortBuffer = m_Particles;
        std::sort(m_SortBuffer.begin(), m_SortBuffer.end(), CompareParticleDepth);
        source = &m_SortBuffer;
    }
    unsigned written = 0;
    for (const CParticle* particle : *source) {
        if (!particle->m_Alive) continue;
        PointSpriteVertex vertex;
        vertex.x = particle->m_Position.x;
        vertex.y = particle->m_Position.y;
        vertex.z = particle->m_Position.z;
        vertex.size = particle->m_Size;
        vertex.color = static_cast<DWORD>(particle->m_Color);
        // writePointer advances past each vertex, so the caller's pointer ends where the next
        // system's vertices begin.
        std::memcpy(writePointer, &vertex, sizeof(vertex));
        writePointer += sizeof(vertex);
        ++written;
    }
    return written;
}
