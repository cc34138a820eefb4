#pragma once

#include <d3d9.h>
#include <d3dx9mesh.h>

// A model from an X file: a system-memory copy as loaded and prepared, and a
// device copy that is drawn, released before a device reset and rebuilt after.
class CMesh {
public:
    explicit CMesh(const char* name = "CD3DFile_Mesh");
    virtual ~CMesh();

    // `source`, when given, is what is read instead of looking for `file`: the
    // name of the file already opened for it. Material textures are opened
    // through the file fence as every file a script names is.
    HRESULT Create(IDirect3DDevice9* device, const char* file, int declarationIndex, const char* source = nullptr);
    HRESULT RestoreDeviceObjects(IDirect3DDevice9* device);
    HRESULT InvalidateDeviceObjects();
    HRESULT Render(IDirect3DDevice9* device, bool opaque = true, bool alpha = true);

    const char* GetName() const { return m_Name; }
    DWORD GetNumMaterials() const { return m_NumMaterials; }
    ID3DXMesh* GetSysMemMesh() const { return m_pSysMemMesh; }
    ID3DXMesh* GetLocalMesh() const { return m_pLocalMesh; }
    int GetDeclarationIndex() const { return m_DeclarationIndex; }

private:
    // The steps of Create after the load.
    HRESULT AddTangents(IDirect3DDevice9* device);
    void AddSecondTextureSet(IDirect3DDevice9* device);
    HRESULT Optimize(ID3DXBuffer* adjacency);
    HRESULT CopyMaterials(IDirect3DDevice9* device, const D3DXMATERIAL* materials);

    ID3DXMesh* m_pSysMemMesh;
    ID3DXMesh* m_pLocalMesh;
    DWORD m_NumMaterials;
    D3DMATERIAL9* m_pMaterials;
    IDirect3DTexture9** m_pTextures;
    bool m_UseMaterials;
    int m_DeclarationIndex;
    char m_Name[512];
};
