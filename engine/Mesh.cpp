#include "engine/Mesh.h"

#include <d3dx9tex.h>
#include <platform_paths.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/DXUtil.h"
#include "engine/Log.h"
#include "engine/MeshManager.h"
#include "engine/sandbox/Fence.h"

CMesh::CMesh(const char* name)
    : m_pSysMemMesh(nullptr),
      m_pLocalMesh(nullptr),
      m_NumMaterials(0),
      m_pMaterials(nullptr),
      m_pTextures(nullptr),
      m_UseMaterials(false),
      m_DeclarationIndex(0) {
    snprintf(m_Name, sizeof m_Name, "%s", name ? name : "");
}

CMesh::~CMesh() {
    InvalidateDeviceObjects();
    for (DWORD i = 0; m_pTextures && i < m_NumMaterials; ++i)
        if (m_pTextures[i]) m_pTextures[i]->Release();
    delete[] m_pTextures;
    delete[] m_pMaterials;
    if (m_pSysMemMesh) m_pSysMemMesh->Release();
    m_pSysMemMesh = nullptr;
    m_NumMaterials = 0;
}

namespace {

// Where the X file is read from. A file found nowhere keeps its whole name,
// and the load fails on it; a name cut to the buffer could open some other file.
const char* MeshPath(const char* file, const char* source, char* found, size_t size) {
    if (source) return source;
    if (file && SUCCEEDED(FindMediaFile(found, size, file))) return found;
    return file ? file : "";
}

// A material's texture, opened once through the fence and read from what
// opened; null when it cannot be had.
IDirect3DTexture9* LoadMaterialTexture(IDirect3DDevice9* device, const char* file) {
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%s", file);
    char texturePath[MAX_PATH];
    if (FAILED(FindMediaFile(texturePath, sizeof texturePath, name)))
        snprintf(texturePath, sizeof texturePath, "%s", name);
    sandbox::GameFile picture(platform::HostPath(texturePath));
    if (!picture.IsOpen()) {
        // A texture that is not there leaves its subset plain; any other refusal is told.
        if (picture.Error() != ENOENT && picture.Error() != ENOTDIR) {
            g_Log.PrintBold("red", "Error, couldn't load texture: (%s)", texturePath);
            g_Log.PrintReason(picture.Refusal());
        }
        return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileA(device, picture.Path().c_str(), &texture))) return nullptr;
    return texture;
}

}  // namespace

HRESULT CMesh::Create(IDirect3DDevice9* device, const char* file, int declarationIndex, const char* source) {
    m_DeclarationIndex = declarationIndex;
    char found[MAX_PATH];
    const char* path = MeshPath(file, source, found, sizeof found);
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    HRESULT hr = D3DXLoadMeshFromXA(path, D3DXMESH_SYSTEMMEM, device, &adjacency, &materials, nullptr,
                                    &m_NumMaterials, &m_pSysMemMesh);
    if (FAILED(hr)) {
        g_Log.PrintBold("red", "D3DXLoadMeshFromX");
        m_NumMaterials = 0;
        return hr;
    }
    if (declarationIndex == 1)
        hr = AddTangents(device);
    else if (declarationIndex == 2)
        AddSecondTextureSet(device);
    if (SUCCEEDED(hr)) hr = Optimize(adjacency);
    // A mesh that got this far is kept under its name, its materials or not.
    const bool prepared = SUCCEEDED(hr);
    if (prepared && materials && m_NumMaterials > 0)
        hr = CopyMaterials(device, static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()));
    if (adjacency) adjacency->Release();
    if (materials) materials->Release();
    // The name is the path the mesh was asked for, as the load line shows it.
    if (prepared) snprintf(m_Name, sizeof m_Name, "%s", file ? file : "");
    return hr;
}

// Declaration 1 (bump mapping): the mesh in the tangent-carrying layout, with
// tangents computed on a copy and the result cloned once more into place.
HRESULT CMesh::AddTangents(IDirect3DDevice9* device) {
    ID3DXMesh* temp = nullptr;
    HRESULT hr = m_pSysMemMesh->CloneMesh(D3DXMESH_SYSTEMMEM, CMeshManager::GetDeclarationElements(1), device, &temp);
    if (FAILED(hr)) {
        g_Log.PrintBold("red", "CloneMesh1");
        return hr;
    }
    hr = D3DXComputeTangent(temp, 0, 0, 0, 1, nullptr);
    if (FAILED(hr)) {
        temp->Release();
        g_Log.PrintBold("red", "D3DXComputeTangent");
        return hr;
    }
    m_pSysMemMesh->Release();
    m_pSysMemMesh = nullptr;
    hr = temp->CloneMesh(D3DXMESH_SYSTEMMEM, CMeshManager::GetDeclarationElements(1), device, &m_pSysMemMesh);
    temp->Release();
    if (FAILED(hr)) {
        m_pSysMemMesh = nullptr;
        g_Log.PrintBold("red", "CloneMesh2");
    }
    return hr;
}

// Declaration 2: a second texture-coordinate set of three floats and fresh
// normals. A clone that fails leaves the mesh as loaded.
void CMesh::AddSecondTextureSet(IDirect3DDevice9* device) {
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE3(1);
    ID3DXMesh* sysClone = nullptr;
    if (FAILED(m_pSysMemMesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, fvf, device, &sysClone))) return;
    ID3DXMesh* localClone = nullptr;
    if (m_pLocalMesh && FAILED(m_pLocalMesh->CloneMeshFVF(0, fvf, device, &localClone))) {
        sysClone->Release();
        return;
    }
    m_pSysMemMesh->Release();
    m_pSysMemMesh = sysClone;
    D3DXComputeNormals(m_pSysMemMesh, nullptr);
    if (localClone) {
        m_pLocalMesh->Release();
        m_pLocalMesh = localClone;
        D3DXComputeNormals(m_pLocalMesh, nullptr);
    }
}

HRESULT CMesh::Optimize(ID3DXBuffer* adjacency) {
    const HRESULT hr =
        m_pSysMemMesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                       adjacency ? static_cast<DWORD*>(adjacency->GetBufferPointer()) : nullptr,
                                       nullptr, nullptr, nullptr);
    if (FAILED(hr)) g_Log.PrintBold("red", "OptimizeInplace");
    return hr;
}

// One material and one texture (or none) per subset.
HRESULT CMesh::CopyMaterials(IDirect3DDevice9* device, const D3DXMATERIAL* src) {
    m_pMaterials = new (std::nothrow) D3DMATERIAL9[m_NumMaterials];
    m_pTextures = new (std::nothrow) IDirect3DTexture9*[m_NumMaterials];
    if (!m_pMaterials || !m_pTextures) {
        delete[] m_pMaterials;
        delete[] m_pTextures;
        m_pMaterials = nullptr;
        m_pTextures = nullptr;
        return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < m_NumMaterials; ++i) {
        m_pMaterials[i] = src[i].MatD3D;
        const bool named = src[i].pTextureFilename && src[i].pTextureFilename[0];
        m_pTextures[i] = named ? LoadMaterialTexture(device, src[i].pTextureFilename) : nullptr;
    }
    return S_OK;
}

HRESULT CMesh::RestoreDeviceObjects(IDirect3DDevice9* device) {
    if (!m_pSysMemMesh) return E_FAIL;
    InvalidateDeviceObjects();
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (FAILED(m_pSysMemMesh->GetDeclaration(decl))) return E_FAIL;
    if (FAILED(m_pSysMemMesh->CloneMesh(0, decl, device, &m_pLocalMesh))) {
        m_pLocalMesh = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMesh::InvalidateDeviceObjects() {
    if (m_pLocalMesh) m_pLocalMesh->Release();
    m_pLocalMesh = nullptr;
    return S_OK;
}

HRESULT CMesh::Render(IDirect3DDevice9* device, bool opaque, bool alpha) {
    if (!m_pLocalMesh) return E_FAIL;
    CMeshManager::GetInstance()->SetVertexDeclaration(m_DeclarationIndex);
    if (opaque) {
        for (DWORD i = 0; i < m_NumMaterials; ++i) {
            if (m_UseMaterials) {
                if (m_pMaterials[i].Diffuse.a < 1.0f) continue;
                device->SetMaterial(&m_pMaterials[i]);
                device->SetTexture(0, m_pTextures[i]);
            }
            m_pLocalMesh->DrawSubset(i);
        }
    }
    if (alpha && m_UseMaterials) {
        for (DWORD i = 0; i < m_NumMaterials; ++i) {
            if (m_pMaterials[i].Diffuse.a == 1.0f) continue;
            device->SetMaterial(&m_pMaterials[i]);
            device->SetTexture(0, m_pTextures[i]);
            m_pLocalMesh->DrawSubset(i);
        }
    }
    return S_OK;
}
