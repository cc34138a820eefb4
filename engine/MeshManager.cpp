/*
 * Loads X-file meshes into CMesh objects, keeps every mesh it loads until its own destruction, and
 * owns the three vertex layouts those meshes are drawn with. LoadMesh joins path and name, opens
 * the file through the sandbox fence, and has CMesh::Create read it and RestoreDeviceObjects build
 * its device copy. A failure at any step logs the cause and deletes the mesh. InvalidateMeshes and
 * RestoreMeshes are called around a device reset. g_LastMeshDeclaration lets SetVertexDeclaration
 * skip a layout the device already holds.
 */
#include "engine/MeshManager.h"

#include <dxerr9.h>
#include <managerhooks.h>
#include <platform_loads.h>
#include <platform_paths.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "engine/GraphicsEngine.h"
#include "engine/Loading.h"
#include "engine/Log.h"
#include "engine/DXUtil.h"
#include "engine/sandbox/Fence.h"

namespace {

// Layout 0 holds position, normal and one UV pair: 12 + 12 + 8 = 32 bytes a vertex.
const D3DVERTEXELEMENT9 kDeclaration0[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};
// Layout 1 adds a tangent at 32 and a binormal at 44, so a vertex is 56 bytes; CMesh::AddTangents
// clones meshes into it.
const D3DVERTEXELEMENT9 kDeclaration1[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    D3DDECL_END()};
// Layout 2 puts a second, three-float texture set at 32, giving 44 bytes a vertex, the same set
// CMesh::AddSecondTextureSet clones to.
const D3DVERTEXELEMENT9 kDeclaration2[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};
const D3DVERTEXELEMENT9* const kDeclarations[3] = {kDeclaration0, kDeclaration1, kDeclaration2};

IDirect3DDevice9* g_TestDevice = nullptr;

}  // namespace

// The three mesh layouts and the one last set on the device (-1: none).
IDirect3DVertexDeclaration9** g_pMeshDeclarations = nullptr;
int g_LastMeshDeclaration = -1;

namespace managerhooks {
void SetTestDevice(IDirect3DDevice9* device) { g_TestDevice = device; }
}  // namespace managerhooks

// A device set through managerhooks wins; otherwise the graphics engine's device is used, and null
// when there is no engine, which the constructor and SetVertexDeclaration both check.
IDirect3DDevice9* ManagerDevice() {
    if (g_TestDevice) return g_TestDevice;
    CGraphicsEngine* engine = CGraphicsEngine::GetInstancePtr();
    return engine ? engine->GetDevice() : nullptr;
}

// Null for any index outside 0..2, instead of reading past the table.
const D3DVERTEXELEMENT9* CMeshManager::GetDeclarationElements(int index) {
    return index >= 0 && index < 3 ? kDeclarations[index] : nullptr;
}

CMeshManager::CMeshManager() {
    g_Log.Print("blue", "Initializing mesh manager");
    m_MeshPath[0] = '\0';
    // The () zero-initialises all three pointers, so a layout that is never created reads as null.
    g_pMeshDeclarations = new IDirect3DVertexDeclaration9*[3]();
    g_LastMeshDeclaration = -1;
    IDirect3DDevice9* device = ManagerDevice();
    for (int i = 0; i < 3; ++i) {
        // A missing device or the first layout that cannot be made stops the loop: it and the
        // later ones stay null, Complete is not logged, and SetVertexDeclaration then ignores
        // those indices.
        if (!device || FAILED(device->CreateVertexDeclaration(kDeclarations[i], &g_pMeshDeclarations[i]))) {
            g_pMeshDeclarations[i] = nullptr;
            return;
        }
    }
    g_Log.Print("green", "Complete");
}

CMeshManager::~CMeshManager() {
    g_Log.Print("blue", "Destroying mesh manager");
    g_Log.Print("blue", "Unloading meshes:");
    // The manager owns every mesh LoadMesh stored; pointers LoadMesh handed out are invalid after
    // this.
    for (CMesh* mesh : m_Meshes) {
        g_Log.Print("darkgray", "unloading mesh: (%s) - complete.", mesh->GetName());
        delete mesh;
    }
    for (int i = 0; i < 3; ++i)
        if (g_pMeshDeclarations[i]) g_pMeshDeclarations[i]->Release();
    delete[] g_pMeshDeclarations;
    g_pMeshDeclarations = nullptr;
    g_LastMeshDeclaration = -1;
    m_Meshes.clear();
    g_Log.Print("green", "unloading complete");
    g_Log.Print("green", "Destroying complete");
}

bool CMeshManager::SetMeshPath(const char* path) {
    g_Log.Print("blue", "Setting mesh path:");
    if (!path) {
        g_Log.PrintBold("red", "Error, path-string is empty !");
        return false;
    }
    snprintf(m_MeshPath, sizeof m_MeshPath, "%s", path);
    g_Log.Print("darkgray", "path = %s", m_MeshPath);
    g_Log.Print("green", "Complete");
    return true;
}

bool CMeshManager::LoadMesh(CMesh** out, const char* name, int declarationIndex) {
    // Called before any check, so it also runs for loads that are refused or fail.
    CountLoadedResource();
    if (!name) {
        g_Log.PrintBold("red", "Couldn't load mesh, becouse file string is empty !");
        return false;
    }
    CMesh* mesh = new (std::nothrow) CMesh("CD3DFile_Mesh");
    if (!mesh) {
        g_Log.PrintBold("red", "Couldn't create mesh object for (%s) object!", name);
        return false;
    }
    // For example, path data\meshes and name ship.x give data\meshes\ship.x; unlike m_MeshPath,
    // this string is never cut.
    const std::string full = std::string(m_MeshPath) + "\\" + name;  // whole, however long
    const char* fullPath = full.c_str();
    if (declarationIndex < 0 || declarationIndex > 2) {
        // Only three layouts exist; anything else cannot be drawn.
        g_Log.PrintBold("red", "Couldn't load mesh: (%s); code = %s", fullPath, DXGetErrorString9(E_INVALIDARG));
        delete mesh;
        return false;
    }
    // Found where the loader would look, then opened once, through the fence,
    // and read from what opened.
    char found[MAX_PATH];
    // When FindMediaFile fails, the joined path is opened as it stands, so the fence's error is
    // about that name.
    const char* where = SUCCEEDED(FindMediaFile(found, sizeof found, fullPath)) ? found : fullPath;
    sandbox::GameFile file(platform::HostPath(where));
    if (!file.IsOpen()) {
        // A missing file or folder is logged as D3DERR_NOTFOUND; every other refusal is logged as
        // access denied, followed by the fence's reason.
        const bool missing = file.Error() == ENOENT || file.Error() == ENOTDIR;
        g_Log.PrintBold("red", "Couldn't load mesh: (%s); code = %s", fullPath,
                        DXGetErrorString9(missing ? D3DERR_NOTFOUND : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
        g_Log.PrintReason(file.Refusal());
        delete mesh;
        return false;
    }
    IDirect3DDevice9* device = ManagerDevice();
    // fullPath becomes the mesh's name, while the file the fence opened is what is actually read.
    HRESULT hr = mesh->Create(device, fullPath, declarationIndex, file.Path().c_str());
    if (FAILED(hr)) {
        g_Log.PrintBold("red", "Couldn't load mesh: (%s); code = %s", fullPath, DXGetErrorString9(hr));
        const std::string reason = platform::LoadFailureReason();  // empty when the file itself loaded
        if (!reason.empty()) g_Log.PrintReason(reason);
        delete mesh;
        return false;
    }
    hr = mesh->RestoreDeviceObjects(device);
    if (FAILED(hr)) {
        g_Log.PrintBold("red", "Couldn't restore device objects for mesh: (%s); code = %s", fullPath,
                        DXGetErrorString9(hr));
        delete mesh;
        return false;
    }
    // Only a fully prepared mesh is kept; the caller gets a pointer the manager still owns.
    m_Meshes.push_back(mesh);
    if (out) *out = mesh;
    g_Log.Print("darkgray", "Loading mesh: (%s) complete.", fullPath);
    return true;
}

bool CMeshManager::InvalidateMeshes() {
    g_Log.Print("blue", "Invalidating meshes:");
    for (CMesh* mesh : m_Meshes) {
        g_Log.Print("darkgray", "Invalidating mesh: (%s) - complete.", mesh->GetName());
        mesh->InvalidateDeviceObjects();
    }
    g_Log.Print("green", "Invalidating complete");
    return true;
}

bool CMeshManager::RestoreMeshes() {
    g_Log.Print("blue", "Restoring meshes:");
    IDirect3DDevice9* device = ManagerDevice();
    for (CMesh* mesh : m_Meshes) {
        // The first failure ends the walk: later meshes keep no device copy and the caller sees
        // false.
        HRESULT hr = mesh->RestoreDeviceObjects(device);
        if (FAILED(hr)) {
            g_Log.PrintBold("red", "Error: loading mesh: (%s) - failed. Code = %s", mesh->GetName(),
                            DXGetErrorString9(hr));
            return false;
        }
        g_Log.Print("darkgray", "Loading mesh: (%s) - complete.", mesh->GetName());
    }
    g_Log.Print("green", "Restoring complete");
    return true;
}

void CMeshManager::SetVertexDeclaration(int index) {
    if (index < 0 || index > 2 || !g_pMeshDeclarations || !g_pMeshDeclarations[index]) return;
    IDirect3DDevice9* device = ManagerDevice();
    if (!device) return;
    // Setting is skipped only when the cached index matches and the device still holds that very
    // declaration.
    if (index == g_LastMeshDeclaration) {
        // Other code may have set its own declaration directly on the device.
        IDirect3DVertexDeclaration9* current = nullptr;
        // GetVertexDeclaration adds a reference, so it is released at once; current is then only
        // compared as a pointer.
        if (SUCCEEDED(device->GetVertexDeclaration(&current)) && current) current->Release();
        if (current == g_pMeshDeclarations[index]) return;
    }
    device->SetVertexDeclaration(g_pMeshDeclarations[index]);
    g_LastMeshDeclaration = index;
}

// Makes the next SetVertexDeclaration set its layout whatever the device holds.
void CMeshManager::ForgetVertexDeclaration() { g_LastMeshDeclaration = -1; }
