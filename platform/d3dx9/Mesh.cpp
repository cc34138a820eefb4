// D3DX meshes. Every mesh keeps its vertices, indices and attributes in host
// memory; a mesh made without the system-memory options also owns device
// buffers (default or managed pool) that are refreshed on unlock and drawn
// with DrawIndexedPrimitive. System-memory meshes draw from host memory.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "d3dx9mesh.h"
#include "platform.h"
#include "platform/d3dx9/XFile.h"

namespace {

// Elements match by semantic alone (usage and usage index), ignoring type and offset, so a clone
// can move data between layouts that place or encode an element differently.
bool SameElement(const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) {
    return a.Usage == b.Usage && a.UsageIndex == b.UsageIndex;
}

// Float elements convert by component count: missing components are 0.
int FloatComponents(BYTE type) {
    // Zero for every non-float type tells CloneMesh not to convert between mismatched types; such
    // an element stays zero in the clone.
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 1;
        case D3DDECLTYPE_FLOAT2: return 2;
        case D3DDECLTYPE_FLOAT3: return 3;
        case D3DDECLTYPE_FLOAT4: return 4;
        default: return 0;
    }
}

// The ID3DXMesh behind every mesh this file makes. The host arrays are the authoritative copy: the
// lock methods hand out pointers into them, and each unlock copies the whole array to the device
// buffer, if there is one. Faces are triangles with three indices and one attribute each. The
// destructor is private, so a mesh ends only through Release from the ComObject base.
class Mesh final : public platform::ComObject<ID3DXMesh> {
public:
    // A null device is accepted; such a mesh gets no device buffers and DrawSubset refuses it. The
    // reference taken here is dropped in the destructor.
    Mesh(DWORD options, IDirect3DDevice9* device) : m_options(options), m_device(device) {
        if (m_device) m_device->AddRef();
    }

    // Sets the layout and sizes the buffers (zero-filled); then device
    // buffers are made when the options ask for them.
    HRESULT Init(const D3DVERTEXELEMENT9* declaration, DWORD numFaces, DWORD numVertices) {
        // n counts the elements before the end marker.
        UINT n = D3DXGetDeclLength(declaration);
        // The n + 1 entries, marker included, must fit the MAX_FVF_DECL_SIZE array that
        // GetDeclaration copies into, hence the >= test.
        if (n == 0 || n >= MAX_FVF_DECL_SIZE || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
        // Only stream 0 is accepted because one vertex buffer holds every element.
        for (UINT i = 0; i < n; ++i)
            if (declaration[i].Stream != 0) return D3DERR_INVALIDCALL;
        m_decl.assign(declaration, declaration + n + 1);
        m_stride = D3DXGetDeclVertexSize(declaration, 0);
        if (m_stride == 0) return D3DERR_INVALIDCALL;
        // 16-bit indices reach 0..65535, so 65536 or more vertices need the 32BIT option.
        if (numVertices > 0xFFFF && !(m_options & D3DXMESH_32BIT)) return D3DERR_INVALIDCALL;
        m_numFaces = numFaces;
        m_numVertices = numVertices;
        try {
            // Example: stride 32 and 100 vertices give 3200 bytes; 10 faces with 16-bit indices
            // give 60 index bytes and 10 attributes.
            m_vertices.assign(size_t(m_stride) * numVertices, 0);
            m_indices.assign(size_t(numFaces) * 3 * IndexSize(), 0);
            m_attributes.assign(numFaces, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return CreateDeviceBuffers();
    }

    // Draws the faces whose attribute equals attribId as indexed triangle lists, from the device
    // buffers when both exist, otherwise from host memory. It uses the attribute table when one is
    // built, else scans the attribute array. The first failing call stops drawing and its HRESULT
    // is returned; with no matching faces nothing is drawn and D3D_OK comes back.
    HRESULT DrawSubset(DWORD attribId) override {
        if (!m_device) return D3DERR_INVALIDCALL;
        // Each range is drawn as it is found: a mesh is drawn many times a frame,
        // and a list of its ranges would be built and freed every time.
        HRESULT hr = D3D_OK;
        // Stream source and indices are set once per call, just before the first draw that needs
        // them.
        bool bound = false;
        auto draw = [&](const D3DXATTRIBUTERANGE& r) {
            if (m_vb && m_ib) {
                if (!bound) {
                    bound = true;
                    hr = m_device->SetStreamSource(0, m_vb, 0, m_stride);
                    if (SUCCEEDED(hr)) hr = m_device->SetIndices(m_ib);
                    if (FAILED(hr)) return false;
                }
                // BaseVertexIndex is 0, so indices address the whole buffer; the start index is
                // FaceStart * 3, e.g. face 4 starts at index 12.
                hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount,
                                                    r.FaceStart * 3, r.FaceCount);
            } else {
                // The host path passes a byte pointer into the index array, three indices per
                // face, along with the full vertex array; the format follows the same 32BIT option
                // that sized the indices.
                const D3DFORMAT format = (m_options & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
                hr = m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, r.VertexStart, r.VertexCount, r.FaceCount,
                                                      m_indices.data() + size_t(r.FaceStart) * 3 * IndexSize(),
                                                      format, m_vertices.data(), m_stride);
            }
            return SUCCEEDED(hr);
        };
        // Entries with no faces are skipped; unsorted attributes can give one id several entries,
        // and each of them is drawn.
        if (!m_attribTable.empty()) {
            for (const D3DXATTRIBUTERANGE& r : m_attribTable)
                if (r.AttribId == attribId && r.FaceCount && !draw(r)) break;
            return hr;
        }
        // No table yet: draw each run of faces with this attribute.
        for (DWORD f = 0; f < m_numFaces;) {
            if (m_attributes[f] != attribId) {
                ++f;
                continue;
            }
            DWORD start = f;
            while (f < m_numFaces && m_attributes[f] == attribId) ++f;
            // Example: attributes 0,0,1,0 with attribId 0 give two draws, faces 0-1 and face 3.
            // The vertex range spans the whole mesh because no per-run bounds are known here.
            const D3DXATTRIBUTERANGE r = {attribId, start, f - start, 0, m_numVertices};
            if (!draw(r)) break;
        }
        return hr;
    }

    DWORD GetNumFaces() override { return m_numFaces; }
    DWORD GetNumVertices() override { return m_numVertices; }
    DWORD GetFVF() override {
        DWORD fvf = 0;
        // Zero when the declaration has no FVF equivalent.
        return SUCCEEDED(D3DXFVFFromDeclarator(m_decl.data(), &fvf)) ? fvf : 0;
    }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override {
        if (!declaration) return D3DERR_INVALIDCALL;
        // The stored end marker is copied too, so the caller receives a complete declaration.
        std::copy(m_decl.begin(), m_decl.end(), declaration);
        return D3D_OK;
    }
    DWORD GetNumBytesPerVertex() override { return m_stride; }
    DWORD GetOptions() override { return m_options; }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = m_device;
        // The caller gets its own reference and must release it.
        if (m_device) m_device->AddRef();
        return D3D_OK;
    }

    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh) override {
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        // Cloning by FVF goes through a declaration, so both clone paths share CloneMesh's
        // per-element copy.
        HRESULT hr = D3DXDeclaratorFromFVF(fvf, decl);
        if (FAILED(hr)) return hr;
        return CloneMesh(options, decl, device, cloneMesh);
    }

    HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                      ID3DXMesh** cloneMesh) override {
        if (!declaration || !cloneMesh) return D3DERR_INVALIDCALL;
        // Without a device argument the clone shares this mesh's device.
        if (!device) device = m_device;
        // More vertices than 16-bit indices reach keep their 32-bit indices.
        if (m_numVertices > 0xFFFF) options |= D3DXMESH_32BIT;
        // A failed Init is cleaned up with Release, since the destructor is private.
        Mesh* clone = new (std::nothrow) Mesh(options, device);
        if (!clone) return E_OUTOFMEMORY;
        HRESULT hr = clone->Init(declaration, m_numFaces, m_numVertices);
        if (FAILED(hr)) {
            clone->Release();
            return hr;
        }
        // Each element of the new layout takes the same usage from this one;
        // what this layout lacks stays zero.
        for (const D3DVERTEXELEMENT9* dst = clone->m_decl.data(); dst->Stream != 0xFF; ++dst) {
            const D3DVERTEXELEMENT9* src = nullptr;
            for (const D3DVERTEXELEMENT9& e : m_decl)
                if (e.Stream != 0xFF && SameElement(e, *dst)) src = &e;
            if (!src) continue;
            int srcN = FloatComponents(src->Type), dstN = FloatComponents(dst->Type);
            for (DWORD v = 0; v < m_numVertices; ++v) {
                const BYTE* from = m_vertices.data() + size_t(v) * m_stride + src->Offset;
                BYTE* to = clone->m_vertices.data() + size_t(v) * clone->m_stride + dst->Offset;
                // Same type: raw byte copy. Both float types: components pass through a zeroed
                // four-float scratch, so FLOAT4 to FLOAT2 keeps x and y and FLOAT2 to FLOAT3 adds
                // z = 0. Other mismatched types are not converted.
                if (src->Type == dst->Type) {
                    memcpy(to, from, ElementSize(*dst));
                } else if (srcN && dstN) {
                    float f[4] = {0, 0, 0, 0};
                    memcpy(f, from, 4 * srcN);
                    memcpy(to, f, 4 * dstN);
                }
            }
        }
        // Indices, converted when the index size changes.
        for (size_t i = 0; i < size_t(m_numFaces) * 3; ++i) clone->SetIndex(i, GetIndex(i));
        clone->m_attributes = m_attributes;
        // Face order is unchanged, so the copied attribute table still describes the clone.
        clone->m_attribTable = m_attribTable;
        // Init's device buffers were zero-filled; this pushes the copied data into them.
        hr = clone->Upload();
        if (FAILED(hr)) {
            clone->Release();
            return hr;
        }
        *cloneMesh = clone;
        return D3D_OK;
    }

    // Lock flags are ignored; the pointer is into the host array and stays valid until that array
    // is replaced, as compaction in OptimizeInplace does.
    HRESULT LockVertexBuffer(DWORD, void** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = m_vertices.data();
        // Counting locks lets an unlock without a matching lock fail instead of uploading.
        ++m_vbLocks;
        return D3D_OK;
    }
    HRESULT UnlockVertexBuffer() override {
        if (m_vbLocks == 0) return D3DERR_INVALIDCALL;
        --m_vbLocks;
        // Every unlock uploads the whole array, even when other locks are still open.
        return UploadVertices();
    }
    HRESULT LockIndexBuffer(DWORD, void** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = m_indices.data();
        ++m_ibLocks;
        return D3D_OK;
    }
    HRESULT UnlockIndexBuffer() override {
        if (m_ibLocks == 0) return D3DERR_INVALIDCALL;
        --m_ibLocks;
        return UploadIndices();
    }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* attribTable, DWORD* attribTableSize) override {
        // Typical use is two calls: one with only the size pointer, then one with an array of that
        // many entries. The table stays empty until OptimizeInplace builds it.
        if (!attribTable && !attribTableSize) return D3DERR_INVALIDCALL;
        if (attribTableSize) *attribTableSize = static_cast<DWORD>(m_attribTable.size());
        if (attribTable) std::copy(m_attribTable.begin(), m_attribTable.end(), attribTable);
        return D3D_OK;
    }
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = m_attributes.data();
        // Attributes may change: the table is rebuilt by the next attribute sort.
        m_attribTable.clear();
        return D3D_OK;
    }
    // Nothing to do here: the table was already cleared at lock time.
    HRESULT UnlockAttributeBuffer() override { return D3D_OK; }

    // Stable-sorts faces by attribute when any of the attribute-sort, vertex-cache or
    // strip-reorder flags is set, optionally drops unused vertices, then rebuilds the attribute
    // table and fills the optional remap and adjacency outputs. Faces are not otherwise reordered.
    // Example: attributes 2,0,2,1 give the new face order 1,3,0,2.
    HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                            ID3DXBuffer** vertexRemap) override {
        // Cleared first so the caller sees null whenever no vertex remap is produced.
        if (vertexRemap) *vertexRemap = nullptr;
        // Faces: a stable sort by attribute keeps the order within a subset.
        std::vector<DWORD> order(m_numFaces);
        for (DWORD f = 0; f < m_numFaces; ++f) order[f] = f;
        if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER))
            std::stable_sort(order.begin(), order.end(),
                             [&](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });
        // Old indices and attributes are snapshotted because the loop below overwrites the arrays
        // in place.
        std::vector<DWORD> oldIndex(size_t(m_numFaces) * 3);
        std::vector<DWORD> oldAttr = m_attributes;
        for (size_t i = 0; i < oldIndex.size(); ++i) oldIndex[i] = GetIndex(i);
        // newOfOldFace inverts order; the adjacency output uses it to renumber neighbour faces.
        std::vector<DWORD> newOfOldFace(m_numFaces);
        for (DWORD nf = 0; nf < m_numFaces; ++nf) {
            DWORD of = order[nf];
            newOfOldFace[of] = nf;
            m_attributes[nf] = oldAttr[of];
            for (int k = 0; k < 3; ++k) SetIndex(size_t(nf) * 3 + k, oldIndex[size_t(of) * 3 + k]);
        }
        // Vertices: with COMPACT, unused ones go and the rest keep their order.
        std::vector<DWORD> vertexOld;
        if ((flags & D3DXMESHOPT_COMPACT) && !(flags & D3DXMESHOPT_IGNOREVERTS)) {
            // The first pass marks used vertices with 0 while unused ones keep 0xFFFFFFFF; the
            // second pass numbers the used ones in their old order.
            std::vector<DWORD> newOfOld(m_numVertices, 0xFFFFFFFF);
            for (size_t i = 0; i < size_t(m_numFaces) * 3; ++i) newOfOld[GetIndex(i)] = 0;
            DWORD next = 0;
            for (DWORD v = 0; v < m_numVertices; ++v)
                if (newOfOld[v] == 0) {
                    newOfOld[v] = next++;
                    vertexOld.push_back(v);
                }
            if (next == 0) return D3DXERR_INVALIDMESH;
            // Example: of 5 vertices only 0, 2 and 4 are used, giving newOfOld 0, unused, 1,
            // unused, 2 and vertexOld 0, 2, 4.
            if (next < m_numVertices) {
                std::vector<BYTE> packed(size_t(next) * m_stride);
                for (DWORD v = 0; v < next; ++v)
                    memcpy(packed.data() + size_t(v) * m_stride, m_vertices.data() + size_t(vertexOld[v]) * m_stride,
                           m_stride);
                m_vertices.swap(packed);
                for (size_t i = 0; i < size_t(m_numFaces) * 3; ++i) SetIndex(i, newOfOld[GetIndex(i)]);
                m_numVertices = next;
                // The vertex count changed, so the device buffers are recreated at the new size;
                // the final Upload fills them.
                HRESULT hr = CreateDeviceBuffers();
                if (FAILED(hr)) return hr;
            }
        }
        // Built after compaction so the vertex ranges use the new numbering.
        if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) BuildAttributeTable();
        if (faceRemap)
            for (DWORD nf = 0; nf < m_numFaces; ++nf) faceRemap[nf] = order[nf];
        if (adjacencyOut) {
            std::vector<DWORD> adj(size_t(m_numFaces) * 3, 0xFFFFFFFF);
            if (adjacencyIn)
                for (DWORD nf = 0; nf < m_numFaces; ++nf)
                    for (int k = 0; k < 3; ++k) {
                        // adjacencyIn is indexed by old faces and names old faces; values of
                        // m_numFaces or more, such as 0xFFFFFFFF, mean no neighbour and stay that
                        // way.
                        DWORD o = adjacencyIn[size_t(order[nf]) * 3 + k];
                        adj[size_t(nf) * 3 + k] = o < m_numFaces ? newOfOldFace[o] : 0xFFFFFFFF;
                    }
            std::copy(adj.begin(), adj.end(), adjacencyOut);
        }
        // vertexOld maps new vertex to old and is filled only when compaction ran; without it
        // vertexRemap stays null.
        if (vertexRemap && !vertexOld.empty() && SUCCEEDED(D3DXCreateBuffer(
                                                     DWORD(vertexOld.size() * sizeof(DWORD)), vertexRemap)))
            memcpy((*vertexRemap)->GetBufferPointer(), vertexOld.data(), vertexOld.size() * sizeof(DWORD));
        // Uploads both arrays, which covers the reordered faces even when no vertex changed.
        return Upload();
    }

    // Host-side access for the loaders and helpers in this file.
    BYTE* VertexData() { return m_vertices.data(); }
    // Returns the first element with this usage and index; the end marker is skipped so it never
    // matches.
    const D3DVERTEXELEMENT9* Find(BYTE usage, BYTE index) const {
        for (const D3DVERTEXELEMENT9& e : m_decl)
            if (e.Stream != 0xFF && e.Usage == usage && e.UsageIndex == index) return &e;
        return nullptr;
    }
    // Indices are read through memcpy because the byte array gives no alignment guarantee for WORD
    // or DWORD access.
    DWORD GetIndex(size_t i) const {
        if (m_options & D3DXMESH_32BIT) {
            DWORD v;
            memcpy(&v, m_indices.data() + i * 4, 4);
            return v;
        }
        WORD v;
        memcpy(&v, m_indices.data() + i * 2, 2);
        return v;
    }
    void SetIndex(size_t i, DWORD value) {
        if (m_options & D3DXMESH_32BIT) {
            memcpy(m_indices.data() + i * 4, &value, 4);
        } else {
            // Narrowed to 16 bits; the callers in this file set 32BIT whenever the vertex count
            // passes 0xFFFF.
            WORD v = static_cast<WORD>(value);
            memcpy(m_indices.data() + i * 2, &v, 2);
        }
    }
    DWORD* Attributes() { return m_attributes.data(); }
    HRESULT Upload() {
        // If the vertex upload fails, the index upload is not attempted.
        HRESULT hr = UploadVertices();
        return FAILED(hr) ? hr : UploadIndices();
    }

private:
    // Private, so only Release ends the mesh; it drops the device buffers and the device
    // reference.
    ~Mesh() {
        if (m_vb) m_vb->Release();
        if (m_ib) m_ib->Release();
        if (m_device) m_device->Release();
    }

    UINT IndexSize() const { return (m_options & D3DXMESH_32BIT) ? 4 : 2; }
    // Size of one element, measured through a one-element declaration at offset 0.
    static UINT ElementSize(const D3DVERTEXELEMENT9& e) {
        D3DVERTEXELEMENT9 one[2] = {e, D3DDECL_END()};
        one[0].Offset = 0;
        return D3DXGetDeclVertexSize(one, 0);
    }

    // Releases any old buffers first, so it can run again when the vertex count changes. Either
    // system-memory option leaves both buffers null, which sends DrawSubset down the host-memory
    // path for vertices and indices alike.
    HRESULT CreateDeviceBuffers() {
        if (m_vb) m_vb->Release();
        if (m_ib) m_ib->Release();
        m_vb = nullptr;
        m_ib = nullptr;
        if (!m_device) return D3D_OK;
        bool vbSystem = (m_options & D3DXMESH_VB_SYSTEMMEM) != 0, ibSystem = (m_options & D3DXMESH_IB_SYSTEMMEM) != 0;
        if (vbSystem || ibSystem) return D3D_OK;  // drawn from host memory
        D3DPOOL vbPool = (m_options & D3DXMESH_VB_MANAGED) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
        D3DPOOL ibPool = (m_options & D3DXMESH_IB_MANAGED) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
        // Buffers are sized from the host arrays, so each upload copy fills one exactly.
        HRESULT hr = m_device->CreateVertexBuffer(UINT(m_vertices.size()), 0, 0, vbPool, &m_vb, nullptr);
        if (FAILED(hr)) {
            m_vb = nullptr;
            return hr;
        }
        hr = m_device->CreateIndexBuffer(UINT(m_indices.size()), 0,
                                         (m_options & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16, ibPool, &m_ib,
                                         nullptr);
        // Releasing the vertex buffer as well keeps both buffers present or both absent.
        if (FAILED(hr)) {
            m_ib = nullptr;
            m_vb->Release();
            m_vb = nullptr;
            return hr;
        }
        return D3D_OK;
    }

    static HRESULT Copy(IDirect3DVertexBuffer9* vb, const std::vector<BYTE>& data) {
        void* p = nullptr;
        // Offset and size 0 lock the whole buffer.
        HRESULT hr = vb->Lock(0, 0, &p, 0);
        if (FAILED(hr)) return hr;
        memcpy(p, data.data(), data.size());
        return vb->Unlock();
    }
    static HRESULT Copy(IDirect3DIndexBuffer9* ib, const std::vector<BYTE>& data) {
        void* p = nullptr;
        HRESULT hr = ib->Lock(0, 0, &p, 0);
        if (FAILED(hr)) return hr;
        memcpy(p, data.data(), data.size());
        return ib->Unlock();
    }
    HRESULT UploadVertices() { return m_vb ? Copy(m_vb, m_vertices) : D3D_OK; }
    HRESULT UploadIndices() { return m_ib ? Copy(m_ib, m_indices) : D3D_OK; }

    // Appends one range per run of equal attributes, with the lowest and highest vertex index the
    // run uses. Example: faces 0-1 with attribute 0 using vertices 3..7 give {0, 0, 2, 3, 5}. With
    // unsorted attributes one id can get several ranges.
    void BuildAttributeTable() {
        m_attribTable.clear();
        for (DWORD f = 0; f < m_numFaces;) {
            DWORD id = m_attributes[f], start = f;
            DWORD lo = 0xFFFFFFFF, hi = 0;
            while (f < m_numFaces && m_attributes[f] == id) {
                for (int k = 0; k < 3; ++k) {
                    DWORD v = GetIndex(size_t(f) * 3 + k);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                ++f;
            }
            D3DXATTRIBUTERANGE r = {id, start, f - start, lo, hi - lo + 1};
            m_attribTable.push_back(r);
        }
    }

    // D3DXMESH flags: the 32BIT bit sets the index size, and the pool and system-memory bits
    // choose the device buffers.
    DWORD m_options;
    IDirect3DDevice9* m_device;
    std::vector<D3DVERTEXELEMENT9> m_decl;  // with the end marker
    // Bytes per vertex, taken from the declaration.
    UINT m_stride = 0;
    DWORD m_numFaces = 0;
    DWORD m_numVertices = 0;
    std::vector<BYTE> m_vertices;
    std::vector<BYTE> m_indices;
    std::vector<DWORD> m_attributes;
    // Empty until attribute sorting builds it, and cleared on attribute lock; while empty,
    // DrawSubset scans m_attributes.
    std::vector<D3DXATTRIBUTERANGE> m_attribTable;
    IDirect3DVertexBuffer9* m_vb = nullptr;
    IDirect3DIndexBuffer9* m_ib = nullptr;
    // Open lock counts, used only to reject unbalanced unlocks.
    int m_vbLocks = 0;
    int m_ibLocks = 0;
};

struct Vec3 {
    float x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Vectors shorter than 1e-20 become zero instead of being divided; callers test Dot(v, v) == 0 to
// choose a fallback.
Vec3 Unit(Vec3 a) {
    float len = std::sqrt(Dot(a, a));
    return len > 1e-20f ? Scale(a, 1.f / len) : Vec3{0, 0, 0};
}

// memcpy reads the 12 bytes without relying on the vertex data's alignment.
Vec3 ReadVec3(const BYTE* p) {
    Vec3 v;
    memcpy(&v, p, sizeof v);
    return v;
}
void WriteVec3(BYTE* p, Vec3 v) { memcpy(p, &v, sizeof v); }

// Any unit vector perpendicular to n.
Vec3 Perpendicular(Vec3 n) {
    // X is used unless n lies close to it, then Y, so the cross product stays away from zero.
    // Example n = (1,0,0): Y is used and the result is (0,0,1).
    Vec3 axis = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    return Unit(Cross(n, axis));
}

// Unchecked downcast: the mesh must be one made in this file.
Mesh* AsOurs(ID3DXBaseMesh* mesh) { return static_cast<Mesh*>(mesh); }

}  // namespace

// Parses an X file, builds a mesh with position, normal and one texture coordinate, then
// optionally fills adjacency and material buffers. On success every requested output is set; on
// failure everything built is released and the outputs other than effectInstances are left as they
// were.
HRESULT D3DXLoadMeshFromXA(LPCSTR filename, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                           ID3DXMesh** mesh) {
    // Effect instances are never produced; this output is always null.
    if (effectInstances) *effectInstances = nullptr;
    if (!filename || !device || !mesh) {
        platform::NoteLoadFailure("no file, device or mesh given");
        return D3DERR_INVALIDCALL;
    }
    xfile::MeshData data;
    std::string reason;
    HRESULT hr = xfile::ParseFile(filename, data, &reason);
    // The caller learns why through the layer's load reason.
    platform::NoteLoadFailure(reason);
    // A missing file is reported as D3DERR_NOTFOUND instead of the Win32 code.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return D3DERR_NOTFOUND;
    if (FAILED(hr)) return hr;

    const DWORD numFaces = static_cast<DWORD>(data.indices.size() / 3);
    const DWORD numVertices = static_cast<DWORD>(data.vertices.size());
    // Promoted to 32-bit indices when vertex numbers pass the 16-bit range.
    if (numVertices > 0xFFFF) options |= D3DXMESH_32BIT;
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    // Position (12 bytes), normal (12) and one 2D texture coordinate (8) make the 32-byte layout
    // the parser's vertex must match.
    D3DXDeclaratorFromFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, decl);
    Mesh* m = new (std::nothrow) Mesh(options, device);
    if (!m) return E_OUTOFMEMORY;
    hr = m->Init(decl, numFaces, numVertices);
    if (FAILED(hr)) {
        m->Release();
        return hr;
    }
    static_assert(sizeof(xfile::Vertex) == 32, "the X file vertex is the loaded layout");
    // The parser's vertices are copied byte for byte, relying on that matching layout.
    memcpy(m->VertexData(), data.vertices.data(), data.vertices.size() * sizeof(xfile::Vertex));
    for (size_t i = 0; i < data.indices.size(); ++i) m->SetIndex(i, data.indices[i]);
    std::copy(data.attributes.begin(), data.attributes.end(), m->Attributes());
    hr = m->Upload();

    // Adjacency: faces that share an edge (by vertex position).
    ID3DXBuffer* adj = nullptr;
    if (SUCCEEDED(hr) && adjacency) {
        hr = D3DXCreateBuffer(numFaces * 3 * sizeof(DWORD), &adj);
        if (SUCCEEDED(hr)) {
            DWORD* out = static_cast<DWORD*>(adj->GetBufferPointer());
            std::fill(out, out + size_t(numFaces) * 3, 0xFFFFFFFF);
            // rep maps each vertex to the first vertex with exactly the same position, so vertices
            // split for different normals or texture coordinates still share edges. Example:
            // vertices 0 and 5 both at (1,2,3) give rep[5] = 0.
            std::map<std::vector<float>, DWORD> point;
            std::vector<DWORD> rep(numVertices);
            for (DWORD v = 0; v < numVertices; ++v) {
                const float* p = data.vertices[v].pos;
                rep[v] = point.emplace(std::vector<float>{p[0], p[1], p[2]}, v).first->second;
            }
            std::map<std::pair<DWORD, DWORD>, DWORD> edges;  // directed edge -> face
            // Each face contributes its three directed edges, corner k to corner k+1; when two
            // faces share a directed edge, the first face is kept.
            for (DWORD f = 0; f < numFaces; ++f)
                for (int k = 0; k < 3; ++k)
                    edges.emplace(std::make_pair(rep[data.indices[f * 3 + k]], rep[data.indices[f * 3 + (k + 1) % 3]]),
                                  f);
            for (DWORD f = 0; f < numFaces; ++f)
                for (int k = 0; k < 3; ++k) {
                    // The neighbour across edge k is a face holding the same edge in the opposite
                    // direction, as consistent winding produces. Example: face 0 (a,b,c) and face
                    // 1 (b,a,d): edge 0 of face 0 is a->b, and b->a is found in face 1.
                    auto it = edges.find(std::make_pair(rep[data.indices[f * 3 + (k + 1) % 3]],
                                                        rep[data.indices[f * 3 + k]]));
                    // A face never becomes its own neighbour; unmatched edges keep 0xFFFFFFFF.
                    if (it != edges.end() && it->second != f) out[f * 3 + k] = it->second;
                }
        }
    }
    // Materials: the records, then the texture names they point to.
    ID3DXBuffer* mat = nullptr;
    if (SUCCEEDED(hr) && materials) {
        // One buffer holds the material records followed by each nonempty texture name with its
        // terminating NUL; a 7-character name adds 8 bytes.
        size_t bytes = data.materials.size() * sizeof(D3DXMATERIAL);
        for (const xfile::Material& x : data.materials)
            if (!x.texture.empty()) bytes += x.texture.size() + 1;
        hr = D3DXCreateBuffer(static_cast<DWORD>(bytes), &mat);
        if (SUCCEEDED(hr)) {
            BYTE* base = static_cast<BYTE*>(mat->GetBufferPointer());
            D3DXMATERIAL* out = reinterpret_cast<D3DXMATERIAL*>(base);
            // Names start right after the records, so pTextureFilename points into the same buffer
            // and lives exactly as long as it.
            char* names = reinterpret_cast<char*>(base + data.materials.size() * sizeof(D3DXMATERIAL));
            for (size_t i = 0; i < data.materials.size(); ++i) {
                const xfile::Material& x = data.materials[i];
                D3DMATERIAL9& d = out[i].MatD3D;
                // Zeroing leaves ambient and any other unset fields at 0.
                memset(&d, 0, sizeof d);
                d.Diffuse = {x.diffuse[0], x.diffuse[1], x.diffuse[2], x.diffuse[3]};
                // Specular and emissive get alpha 1; only diffuse keeps the file's alpha.
                d.Specular = {x.specular[0], x.specular[1], x.specular[2], 1.f};
                d.Emissive = {x.emissive[0], x.emissive[1], x.emissive[2], 1.f};
                d.Power = x.power;
                out[i].pTextureFilename = nullptr;
                if (!x.texture.empty()) {
                    memcpy(names, x.texture.c_str(), x.texture.size() + 1);
                    out[i].pTextureFilename = names;
                    names += x.texture.size() + 1;
                }
            }
        }
    }
    // Any failure in upload, adjacency or materials releases everything built so far.
    if (FAILED(hr)) {
        if (adj) adj->Release();
        if (mat) mat->Release();
        m->Release();
        platform::NoteLoadFailure("the mesh cannot be built");
        return hr;
    }
    if (adjacency) *adjacency = adj;
    if (materials) *materials = mat;
    if (numMaterials) *numMaterials = static_cast<DWORD>(data.materials.size());
    *mesh = m;
    return D3D_OK;
}

// Replaces each vertex normal with the normalized sum of the unit normals of the faces that use
// it, so every face counts equally whatever its area. The adjacency argument is not used. Position
// and normal must both be FLOAT3 at usage index 0.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* baseMesh, const DWORD*) {
    if (!baseMesh) return D3DERR_INVALIDCALL;
    Mesh* mesh = AsOurs(baseMesh);
    const D3DVERTEXELEMENT9* pos = mesh->Find(D3DDECLUSAGE_POSITION, 0);
    const D3DVERTEXELEMENT9* nrm = mesh->Find(D3DDECLUSAGE_NORMAL, 0);
    if (!pos || !nrm || pos->Type != D3DDECLTYPE_FLOAT3 || nrm->Type != D3DDECLTYPE_FLOAT3) return D3DERR_INVALIDCALL;
    const DWORD stride = mesh->GetNumBytesPerVertex(), nv = mesh->GetNumVertices(), nf = mesh->GetNumFaces();
    BYTE* v = mesh->VertexData();
    std::vector<Vec3> sum(nv, Vec3{0, 0, 0});
    for (DWORD f = 0; f < nf; ++f) {
        DWORD i[3] = {mesh->GetIndex(f * 3), mesh->GetIndex(f * 3 + 1), mesh->GetIndex(f * 3 + 2)};
        Vec3 p0 = ReadVec3(v + size_t(i[0]) * stride + pos->Offset);
        Vec3 p1 = ReadVec3(v + size_t(i[1]) * stride + pos->Offset);
        Vec3 p2 = ReadVec3(v + size_t(i[2]) * stride + pos->Offset);
        // The normal's direction follows the winding p0, p1, p2; a degenerate face adds a zero
        // vector.
        Vec3 n = Unit(Cross(Sub(p1, p0), Sub(p2, p0)));
        for (DWORD k : i) sum[k] = Add(sum[k], n);
    }
    // A vertex used by no face, or whose face normals cancel, gets a zero normal.
    for (DWORD k = 0; k < nv; ++k) WriteVec3(v + size_t(k) * stride + nrm->Offset, Unit(sum[k]));
    // Host edits reach the device buffers only through this upload.
    return mesh->Upload();
}

// Writes per-vertex tangents, and binormals unless binormIndex is D3DX_DEFAULT, from the texture
// coordinates at texStage. Face derivatives of position with respect to u and v are summed per
// vertex, then made orthogonal to the stored normal. The fifth argument and the adjacency are not
// used.
HRESULT D3DXComputeTangent(ID3DXMesh* target, DWORD texStage, DWORD tangentIndex, DWORD binormIndex, DWORD,
                           const DWORD*) {
    if (!target) return D3DERR_INVALIDCALL;
    Mesh* mesh = AsOurs(target);
    const D3DVERTEXELEMENT9* pos = mesh->Find(D3DDECLUSAGE_POSITION, 0);
    const D3DVERTEXELEMENT9* nrm = mesh->Find(D3DDECLUSAGE_NORMAL, 0);
    // Usage indices above 7 are rejected by leaving the element null.
    const D3DVERTEXELEMENT9* uv = texStage < 8 ? mesh->Find(D3DDECLUSAGE_TEXCOORD, BYTE(texStage)) : nullptr;
    const D3DVERTEXELEMENT9* tan = tangentIndex < 8 ? mesh->Find(D3DDECLUSAGE_TANGENT, BYTE(tangentIndex)) : nullptr;
    const D3DVERTEXELEMENT9* bin =
        binormIndex == D3DX_DEFAULT ? nullptr : mesh->Find(D3DDECLUSAGE_BINORMAL, BYTE(binormIndex));
    if (!pos || !nrm || !uv || !tan || (binormIndex != D3DX_DEFAULT && !bin)) return D3DERR_INVALIDCALL;
    // The texture coordinate needs at least two floats; only u and v are read.
    if (pos->Type != D3DDECLTYPE_FLOAT3 || nrm->Type != D3DDECLTYPE_FLOAT3 || FloatComponents(uv->Type) < 2 ||
        tan->Type != D3DDECLTYPE_FLOAT3 || (bin && bin->Type != D3DDECLTYPE_FLOAT3))
        return D3DERR_INVALIDCALL;
    const DWORD stride = mesh->GetNumBytesPerVertex(), nv = mesh->GetNumVertices(), nf = mesh->GetNumFaces();
    BYTE* v = mesh->VertexData();
    auto uvOf = [&](DWORD k, float* out) { memcpy(out, v + size_t(k) * stride + uv->Offset, 8); };
    // dP/du and dP/dv of every face, summed per vertex.
    std::vector<Vec3> su(nv, Vec3{0, 0, 0}), sv(nv, Vec3{0, 0, 0});
    for (DWORD f = 0; f < nf; ++f) {
        DWORD i[3] = {mesh->GetIndex(f * 3), mesh->GetIndex(f * 3 + 1), mesh->GetIndex(f * 3 + 2)};
        Vec3 p0 = ReadVec3(v + size_t(i[0]) * stride + pos->Offset);
        Vec3 e1 = Sub(ReadVec3(v + size_t(i[1]) * stride + pos->Offset), p0);
        Vec3 e2 = Sub(ReadVec3(v + size_t(i[2]) * stride + pos->Offset), p0);
        float t0[2], t1[2], t2[2];
        uvOf(i[0], t0);
        uvOf(i[1], t1);
        uvOf(i[2], t2);
        float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        // det is the determinant of the 2x2 texture-coordinate edge matrix; near zero the face's
        // coordinates are degenerate and it contributes nothing.
        float det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) < 1e-12f) continue;
        float r = 1.f / det;
        // Solves e1 = du1*T + dv1*B and e2 = du2*T + dv2*B for T and B. Example: e1 = (1,0,0) with
        // (du1,dv1) = (1,0) and e2 = (0,1,0) with (du2,dv2) = (0,1) give det 1, dpdu = (1,0,0),
        // dpdv = (0,1,0).
        Vec3 dpdu = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), r);
        Vec3 dpdv = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), r);
        for (DWORD k : i) {
            su[k] = Add(su[k], dpdu);
            sv[k] = Add(sv[k], dpdv);
        }
    }
    for (DWORD k = 0; k < nv; ++k) {
        Vec3 n = Unit(ReadVec3(v + size_t(k) * stride + nrm->Offset));
        // A zero normal falls back to +Z so the projections below stay defined.
        if (Dot(n, n) == 0) n = Vec3{0, 0, 1};
        // Gram-Schmidt: removes the normal's component from the summed dP/du; if nothing remains,
        // any perpendicular is used.
        Vec3 t = Unit(Sub(su[k], Scale(n, Dot(n, su[k]))));
        if (Dot(t, t) == 0) t = Perpendicular(n);
        WriteVec3(v + size_t(k) * stride + tan->Offset, t);
        if (bin) {
            // The binormal loses its components along n and t; if nothing remains, n x t is used.
            Vec3 b = Sub(sv[k], Add(Scale(n, Dot(n, sv[k])), Scale(t, Dot(t, sv[k]))));
            b = Unit(b);
            if (Dot(b, b) == 0) b = Unit(Cross(n, t));
            WriteVec3(v + size_t(k) * stride + bin->Offset, b);
        }
    }
    return mesh->Upload();
}
