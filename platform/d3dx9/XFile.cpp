// Text X file reader. Separators (',' and ';') carry no information once the
// counts are known, so the tokenizer drops them and the reader goes by counts;
// every count and index is checked before it is used.
#include "platform/d3dx9/XFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "d3dx9mesh.h"
#include "platform.h"

namespace xfile {
namespace {

// End means both the real end of input and an unterminated string; Lexer::Broken tells these two
// apart.
enum class Tok { End, Open, Close, Word, String };

struct Token {
    Tok kind = Tok::End;
    std::string text;
};

// Hands out tokens one at a time from text it does not own. SkipSpace swallows separators and
// comments, so callers only ever see braces, words and strings. For example, "1.5;2," yields the
// words "1.5" and "2".
class Lexer {
public:
    explicit Lexer(const std::string& text, size_t start) : m_text(text), m_pos(start) {}

    Token Next() {
        SkipSpace();
        Token t;
        // At the end of the input the token is End with empty text, and every later call returns
        // End again.
        if (m_pos >= m_text.size()) return t;
        char c = m_text[m_pos];
        if (c == '{') {
            ++m_pos;
            t.kind = Tok::Open;
        } else if (c == '}') {
            ++m_pos;
            t.kind = Tok::Close;
        } else if (c == '"') {
            // A string runs to the next quote and has no escapes. Without a closing quote, the
            // rest of the text is consumed and the lexer marks itself broken, so Run can report it
            // after the loop ends.
            size_t end = m_text.find('"', m_pos + 1);
            if (end == std::string::npos) {
                m_pos = m_text.size();
                t.kind = Tok::End;
                m_broken = true;
                return t;
            }
            t.kind = Tok::String;
            t.text = m_text.substr(m_pos + 1, end - m_pos - 1);
            m_pos = end + 1;
        } else if (c == '<') {
            // An angle-bracket run is kept whole as one Word, brackets included, so the digits and
            // hyphens inside are never read as numbers. An unclosed run ends at the end of the
            // text.
            size_t end = m_text.find('>', m_pos + 1);
            size_t stop = end == std::string::npos ? m_text.size() : end + 1;
            t.kind = Tok::Word;
            t.text = m_text.substr(m_pos, stop - m_pos);
            m_pos = stop;
        } else {
            // The word is never empty, because SkipSpace has already stepped past every delimiter
            // that the branches above do not handle.
            size_t start = m_pos;
            while (m_pos < m_text.size() && !IsDelimiter(m_text[m_pos])) ++m_pos;
            t.kind = Tok::Word;
            t.text = m_text.substr(start, m_pos - start);
        }
        return t;
    }

    bool Broken() const { return m_broken; }

private:
    // '#' and '/' are not delimiters, so a comment marker written right after a word becomes part
    // of that word.
    static bool IsDelimiter(char c) {
        return c == '{' || c == '}' || c == '"' || c == ',' || c == ';' || c == ' ' || c == '\t' ||
               c == '\r' || c == '\n' || c == '<';
    }

    void SkipSpace() {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            // The loop repeats, so any mix of blanks, separators and '#' or '//' line comments is
            // skipped in one call.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
                ++m_pos;
            } else if (c == '#' || (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/')) {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
            } else {
                break;
            }
        }
    }

    // A reference, so the text must outlive the lexer; Parse's string does, since the Reader lives
    // inside Parse.
    const std::string& m_text;
    size_t m_pos;
    bool m_broken = false;
};

struct Polygon {
    std::vector<uint32_t> idx;
};

// One Mesh object as read, before it joins the merged result.
struct RawMesh {
    std::vector<float> pos;  // 3 per vertex
    std::vector<Polygon> faces;
    bool hasNormals = false;
    std::vector<float> normals;  // 3 per normal
    // Parallel to faces: face f's corners index normals instead of pos, and they are checked to
    // have the same corner count.
    std::vector<Polygon> normalFaces;
    bool hasUV = false;
    // Indexed by position index, since the reader requires exactly one coordinate pair per vertex.
    std::vector<float> uv;  // 2 per vertex
    bool hasMaterials = false;
    // One entry per face, indexing this mesh's own materials; Append later adds the merged base
    // offset.
    std::vector<uint32_t> faceMaterial;
    std::vector<Material> materials;
};

// A recursive-descent reader over the token stream. It writes each finished mesh into out as soon
// as the mesh's closing brace is read, so out grows during the parse and Parse clears it on
// failure.
class Reader {
public:
    Reader(const std::string& text, size_t start, MeshData& out) : m_lex(text, start), m_out(out) {}

    bool Run() {
        for (;;) {
            Token t = m_lex.Next();
            if (t.kind == Tok::End) break;
            if (t.kind != Tok::Word) return Fail("unexpected symbol at top level");
            if (!Object(t.text, true)) return false;
        }
        if (m_lex.Broken()) return Fail("unterminated string");
        // The count includes meshes nested inside Frames, because MeshObject counts every mesh
        // wherever it appears.
        if (m_meshCount == 0) {
            m_result = D3DXERR_LOADEDMESHHASNODATA;
            return Fail("no mesh in the file");
        }
        return true;
    }

    HRESULT Result() const { return m_result; }
    const std::string& Error() const { return m_error; }

private:
    // Keeps only the first reason, which comes from the innermost failing step; the returns that
    // unwind through outer callers cannot overwrite it.
    bool Fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
        return false;
    }

    // type [name] { ... }; template declarations and unknown objects are skipped.
    bool Object(const std::string& type, bool topLevel) {
        // Frames nest; a hostile file must not exhaust the stack.
        if (m_depth >= kMaxDepth) return Fail("objects nested too deeply");
        // Only objects that are parsed recursively count toward the depth; SkipBody walks braces
        // in a loop and adds no stack frames.
        ++m_depth;
        bool ok = ObjectBody(type, topLevel);
        --m_depth;
        return ok;
    }

    bool ObjectBody(const std::string& type, bool topLevel) {
        std::string name;
        Token t = m_lex.Next();
        // The name is optional, so both "Mesh {" and "Mesh name {" are accepted.
        if (t.kind == Tok::Word) {
            name = t.text;
            t = m_lex.Next();
        }
        if (t.kind != Tok::Open) return Fail("'{' expected after " + type);
        if (type == "Mesh") return MeshObject();
        if (type == "Frame") return FrameObject();
        // Only top-level Materials are kept by name for later "{ name }" references. A Material
        // found elsewhere through Object is skipped.
        if (type == "Material" && topLevel) {
            Material m;
            if (!MaterialBody(m)) return false;
            // A repeated name replaces the earlier material.
            m_namedMaterials[name] = m;
            return true;
        }
        return SkipBody();
    }

    // Counts braces only. Braces inside quoted strings do not count, because the lexer returns
    // those as String tokens.
    bool SkipBody() {
        int depth = 1;
        while (depth > 0) {
            Token t = m_lex.Next();
            if (t.kind == Tok::End) return Fail("unexpected end of file");
            if (t.kind == Tok::Open) ++depth;
            if (t.kind == Tok::Close) --depth;
        }
        return true;
    }

    bool Float(float& v) {
        Token t = m_lex.Next();
        if (t.kind != Tok::Word) return Fail("number expected");
        const char* b = t.text.data();
        const char* e = b + t.text.size();
        double d = 0;
        // Parsing as a double lets finite values beyond float's range be rejected instead of
        // turning into infinity; 3.0e38 lies just under the float maximum. The whole token must be
        // a number, so "1.0f" fails.
        auto r = std::from_chars(b, e, d);
        if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d) || std::fabs(d) > 3.0e38)
            return Fail("bad number '" + t.text + "'");
        v = static_cast<float>(d);
        return true;
    }

    bool Count(uint32_t& v, uint32_t limit = kMaxElements) {
        Token t = m_lex.Next();
        if (t.kind != Tok::Word) return Fail("count expected");
        const char* b = t.text.data();
        const char* e = b + t.text.size();
        unsigned long long n = 0;
        // from_chars on an unsigned type rejects a sign, so "-1" fails. A value too large for 64
        // bits gives an error code instead of wrapping.
        auto r = std::from_chars(b, e, n);
        if (r.ec != std::errc() || r.ptr != e) return Fail("bad count '" + t.text + "'");
        if (n > limit) return Fail("count out of range");
        v = static_cast<uint32_t>(n);
        return true;
    }

    // Lists grow as their items are read, so a count the file does not back
    // with data costs nothing.
    bool Floats(std::vector<float>& out, uint32_t n) {
        out.clear();
        // The reservation is capped, so a huge declared count with little data behind it never
        // allocates up front.
        out.reserve(std::min<uint32_t>(n, 65536));
        for (uint32_t i = 0; i < n; ++i) {
            float v;
            if (!Float(v)) return false;
            out.push_back(v);
        }
        return true;
    }

    // Each face is a corner count followed by that many indexes. Between 3 and 64 corners are
    // allowed, which matches the corner array in Append. Every index must be below vertexCount, so
    // later lookups stay in range.
    bool Faces(std::vector<Polygon>& faces, uint32_t vertexCount) {
        uint32_t n;
        if (!Count(n)) return false;
        faces.clear();
        faces.reserve(std::min<uint32_t>(n, 65536));
        for (uint32_t f = 0; f < n; ++f) {
            uint32_t k;
            if (!Count(k, 64)) return false;
            if (k < 3) return Fail("face with fewer than three corners");
            Polygon p;
            p.idx.resize(k);
            for (uint32_t i = 0; i < k; ++i) {
                if (!Count(p.idx[i])) return false;
                if (p.idx[i] >= vertexCount) return Fail("face index out of range");
            }
            faces.push_back(std::move(p));
        }
        return true;
    }

    bool Close() {
        if (m_lex.Next().kind != Tok::Close) return Fail("'}' expected");
        return true;
    }

    // Fixed layout: four diffuse values, power, three specular and three emissive, then optional
    // child objects until the '}' that ends the body the caller opened.
    bool MaterialBody(Material& m) {
        for (float& f : m.diffuse)
            if (!Float(f)) return false;
        if (!Float(m.power)) return false;
        for (float& f : m.specular)
            if (!Float(f)) return false;
        for (float& f : m.emissive)
            if (!Float(f)) return false;
        for (;;) {
            Token t = m_lex.Next();
            if (t.kind == Tok::Close) return true;
            if (t.kind != Tok::Word) return Fail("unexpected symbol in Material");
            // The texture object's name is optional and its body is a single string; when several
            // appear, the last one wins.
            if (t.text == "TextureFilename" || t.text == "TextureFileName") {
                Token o = m_lex.Next();
                if (o.kind == Tok::Word) o = m_lex.Next();
                if (o.kind != Tok::Open) return Fail("'{' expected after TextureFilename");
                Token s = m_lex.Next();
                if (s.kind != Tok::String) return Fail("texture file name expected");
                m.texture = s.text;
                if (!Close()) return false;
            } else if (!Object(t.text, false)) {
                return false;
            }
        }
    }

    // Faces are always read before this list in MeshObject, so the face count is known here.
    // Example: 3 faces with one index of value 2 leave all three faces on material 2.
    bool MaterialList(RawMesh& mesh) {
        uint32_t nMaterials, nIndexes;
        if (!Count(nMaterials, 65536) || !Count(nIndexes)) return false;
        if (nMaterials == 0) return Fail("material list without materials");
        if (nIndexes > mesh.faces.size()) return Fail("more material indexes than faces");
        // With faces present, at least one index is needed, because the fill below copies the last
        // index read.
        if (nIndexes == 0 && !mesh.faces.empty()) return Fail("material list without face indexes");
        // Resizing to the face count gives every face an entry before the fill.
        mesh.faceMaterial.resize(mesh.faces.size());
        for (uint32_t i = 0; i < nIndexes; ++i) {
            if (!Count(mesh.faceMaterial[i])) return false;
            if (mesh.faceMaterial[i] >= nMaterials) return Fail("material index out of range");
        }
        // Faces beyond the list take the last index, as the format allows.
        for (size_t i = nIndexes; i < mesh.faces.size(); ++i) mesh.faceMaterial[i] = mesh.faceMaterial[nIndexes - 1];
        for (;;) {
            Token t = m_lex.Next();
            if (t.kind == Tok::Close) break;
            // A "{ name }" reference resolves at once, so the named Material must be declared at
            // top level earlier in the file.
            if (t.kind == Tok::Open) {
                // A reference to a material declared at the top level.
                Token ref = m_lex.Next();
                if (ref.kind != Tok::Word) return Fail("material reference expected");
                auto it = m_namedMaterials.find(ref.text);
                if (it == m_namedMaterials.end()) return Fail("unknown material " + ref.text);
                mesh.materials.push_back(it->second);
                if (!Close()) return false;
                continue;
            }
            if (t.kind != Tok::Word) return Fail("unexpected symbol in MeshMaterialList");
            if (t.text == "Material") {
                Token o = m_lex.Next();
                if (o.kind == Tok::Word) o = m_lex.Next();
                if (o.kind != Tok::Open) return Fail("'{' expected after Material");
                Material m;
                if (!MaterialBody(m)) return false;
                mesh.materials.push_back(m);
            } else if (!Object(t.text, false)) {
                return false;
            }
        }
        // Inline and referenced materials together must match the declared count. Because each
        // face index is already below nMaterials, every faceMaterial entry indexes into materials.
        if (mesh.materials.size() != nMaterials) return Fail("material count does not match");
        mesh.hasMaterials = true;
        return true;
    }

    // Reads the vertex count, three floats per vertex and the faces, then any children in any
    // order. A repeated child overwrites the earlier one. The mesh is counted and merged only
    // after its closing brace.
    bool MeshObject() {
        RawMesh mesh;
        uint32_t nVerts;
        if (!Count(nVerts)) return false;
        // nVerts is at most kMaxElements (4194304), so nVerts * 3 fits in uint32_t.
        if (!Floats(mesh.pos, nVerts * 3)) return false;
        if (!Faces(mesh.faces, nVerts)) return false;
        for (;;) {
            Token t = m_lex.Next();
            if (t.kind == Tok::Close) break;
            if (t.kind != Tok::Word) return Fail("unexpected symbol in Mesh");
            const std::string type = t.text;
            if (type == "MeshNormals" || type == "MeshTextureCoords" || type == "MeshMaterialList") {
                Token o = m_lex.Next();
                if (o.kind == Tok::Word) o = m_lex.Next();
                if (o.kind != Tok::Open) return Fail("'{' expected after " + type);
                if (type == "MeshNormals") {
                    uint32_t n;
                    // Normal faces index the normal list, so they are checked against n, not
                    // nVerts.
                    if (!Count(n) || !Floats(mesh.normals, n * 3)) return false;
                    if (!Faces(mesh.normalFaces, n)) return false;
                    if (mesh.normalFaces.size() != mesh.faces.size()) return Fail("normal face count does not match");
                    for (size_t f = 0; f < mesh.faces.size(); ++f)
                        if (mesh.normalFaces[f].idx.size() != mesh.faces[f].idx.size())
                            return Fail("normal face size does not match");
                    mesh.hasNormals = true;
                    if (!Close()) return false;
                } else if (type == "MeshTextureCoords") {
                    uint32_t n;
                    if (!Count(n)) return false;
                    // Texture coordinates are indexed by position index, so there must be exactly
                    // one per vertex.
                    if (n != nVerts) return Fail("texture coordinate count does not match");
                    if (!Floats(mesh.uv, n * 2)) return false;
                    mesh.hasUV = true;
                    if (!Close()) return false;
                } else {
                    if (!MaterialList(mesh)) return false;
                }
            } else if (!Object(type, false)) {
                return false;
            }
        }
        ++m_meshCount;
        return Append(mesh);
    }

    // Vertices added by meshes in this frame, including nested frames already moved by their own
    // matrices, lie from firstVertex on. The matrix is applied after the closing brace, so a
    // child's transform comes first and its parent's after, and the matrix may appear anywhere in
    // the frame body.
    bool FrameObject() {
        size_t firstVertex = m_out.vertices.size();
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        bool hasMatrix = false;
        for (;;) {
            Token t = m_lex.Next();
            if (t.kind == Tok::Close) break;
            if (t.kind != Tok::Word) return Fail("unexpected symbol in Frame");
            if (t.text == "FrameTransformMatrix") {
                Token o = m_lex.Next();
                if (o.kind == Tok::Word) o = m_lex.Next();
                if (o.kind != Tok::Open) return Fail("'{' expected after FrameTransformMatrix");
                for (float& f : m)
                    if (!Float(f)) return false;
                if (!Close()) return false;
                hasMatrix = true;
            } else if (!Object(t.text, false)) {
                return false;
            }
        }
        if (hasMatrix) Transform(firstVertex, m);
        return true;
    }

    // Row vectors: p' = p * M; normals by the inverse transpose of the 3x3 part.
    void Transform(size_t first, const float* m) {
        // a through i form the upper-left 3x3 part of the row-major 4x4 matrix; m[12..14] hold the
        // translation.
        float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
        float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        // n'_j = sum_k n_k * inv[j*3+k] multiplies n by the transposed adjugate. Dividing by det
        // is replaced by normalising plus the sign below. Example: a uniform scale of 2 gives det
        // 8 and an adjugate of 4 times identity, so (0,0,1) becomes (0,0,4), which normalises to
        // (0,0,1).
        float inv[9] = {e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g,
                        c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
        // For a near-singular matrix, positions are still transformed but normals are left as they
        // were.
        bool invertible = std::fabs(det) > 1e-20f;
        for (size_t k = first; k < m_out.vertices.size(); ++k) {
            Vertex& v = m_out.vertices[k];
            float x = v.pos[0], y = v.pos[1], z = v.pos[2];
            for (int j = 0; j < 3; ++j) v.pos[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
            if (!invertible) continue;
            // n' = n * (M^-1)^T, with inv holding the adjugate (M^-1 up to 1/det).
            float nx = v.normal[0], ny = v.normal[1], nz = v.normal[2];
            float r[3];
            for (int j = 0; j < 3; ++j) r[j] = nx * inv[j * 3 + 0] + ny * inv[j * 3 + 1] + nz * inv[j * 3 + 2];
            float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            // Dropping 1/det also drops its sign; a mirroring matrix (det < 0) would otherwise
            // turn every normal inward.
            float s = (det < 0 ? -1.f : 1.f) / (len > 0 ? len : 1.f);
            for (int j = 0; j < 3; ++j) v.normal[j] = r[j] * s;
        }
    }

    // Merges one mesh into out: materials first, then deduplicated vertices and triangulated
    // indices, then computed normals when the mesh has none.
    bool Append(const RawMesh& mesh) {
        uint32_t materialBase;
        if (mesh.hasMaterials) {
            // This mesh's local material indexes are offset by the base. For example, if the first
            // mesh added two materials, the second mesh's indexes 0 and 1 become 2 and 3.
            materialBase = static_cast<uint32_t>(m_out.materials.size());
            m_out.materials.insert(m_out.materials.end(), mesh.materials.begin(), mesh.materials.end());
        } else {
            // A mesh without a material list draws with one plain material: the
            // renderer draws one subset per material, so none would be invisible.
            if (m_defaultMaterial < 0) {
                // Created once and shared by every mesh that lacks a list.
                m_defaultMaterial = static_cast<int>(m_out.materials.size());
                m_out.materials.push_back(Material());
            }
            materialBase = static_cast<uint32_t>(m_defaultMaterial);
        }
        const size_t vertexBase = m_out.vertices.size();
        // m_meshCount already includes this mesh, so 1 means it is the first. The flags stay true
        // only while every mesh has the data; a first mesh with normals followed by one without
        // leaves hasNormals false.
        m_out.hasNormals = (m_meshCount == 1 ? true : m_out.hasNormals) && mesh.hasNormals;
        m_out.hasTexCoords = (m_meshCount == 1 ? true : m_out.hasTexCoords) && mesh.hasUV;

        // Hard edges give one position several normals: one vertex per pair.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> made;
        // Vertices are shared by (position index, normal index). Without normals the second key is
        // 0, so each position gets one vertex. made is local, so separate meshes never share
        // vertices.
        auto vertexFor = [&](uint32_t p, uint32_t n) -> uint32_t {
            auto key = std::make_pair(p, mesh.hasNormals ? n : 0u);
            auto it = made.find(key);
            if (it != made.end()) return it->second;
            Vertex v{};
            for (int j = 0; j < 3; ++j) v.pos[j] = mesh.pos[p * 3 + j];
            if (mesh.hasNormals)
                for (int j = 0; j < 3; ++j) v.normal[j] = mesh.normals[n * 3 + j];
            if (mesh.hasUV)
                for (int j = 0; j < 2; ++j) v.uv[j] = mesh.uv[p * 2 + j];
            uint32_t index = static_cast<uint32_t>(m_out.vertices.size());
            m_out.vertices.push_back(v);
            made.emplace(key, index);
            return index;
        };
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            const std::vector<uint32_t>& idx = mesh.faces[f].idx;
            // 64 entries are enough, because Faces rejects any face with more than 64 corners.
            uint32_t corner[64];
            for (size_t k = 0; k < idx.size(); ++k)
                corner[k] = vertexFor(idx[k], mesh.hasNormals ? mesh.normalFaces[f].idx[k] : 0);
            // Polygons become fans, keeping their winding.
            for (size_t k = 1; k + 1 < idx.size(); ++k) {
                // Fan from corner 0: a quad 0,1,2,3 gives triangles (0,1,2) and (0,2,3), each with
                // its own attribute entry.
                m_out.indices.push_back(corner[0]);
                m_out.indices.push_back(corner[k]);
                m_out.indices.push_back(corner[k + 1]);
                m_out.attributes.push_back(materialBase + (mesh.hasMaterials ? mesh.faceMaterial[f] : 0));
            }
        }
        // Checked after appending, so a single mesh may briefly exceed the limit before the parse
        // fails and Parse clears out.
        if (m_out.vertices.size() > kMaxElements) return Fail("too many vertices");
        // Vertex v{} zeroed these normals, so the sums in SmoothNormals start from zero.
        if (!mesh.hasNormals) SmoothNormals(vertexBase);
        return true;
    }

    // Normals for a mesh that has none: area-weighted face normals summed per
    // vertex (clockwise faces: cross(v1 - v0, v2 - v0) points outwards).
    void SmoothNormals(size_t first) {
        for (size_t t = 0; t + 2 < m_out.indices.size(); t += 3) {
            uint32_t i0 = m_out.indices[t], i1 = m_out.indices[t + 1], i2 = m_out.indices[t + 2];
            if (i0 < first) continue;
            const float* p0 = m_out.vertices[i0].pos;
            const float* p1 = m_out.vertices[i1].pos;
            const float* p2 = m_out.vertices[i2].pos;
            float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            for (uint32_t i : {i0, i1, i2})
                for (int j = 0; j < 3; ++j) m_out.vertices[i].normal[j] += n[j];
        }
        for (size_t k = first; k < m_out.vertices.size(); ++k) {
            float* n = m_out.vertices[k].normal;
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0)
                for (int j = 0; j < 3; ++j) n[j] /= len;
        }
    }

    static const int kMaxDepth = 64;
    int m_depth = 0;
    Lexer m_lex;
    MeshData& m_out;
    std::map<std::string, Material> m_namedMaterials;
    int m_meshCount = 0;
    int m_defaultMaterial = -1;  // index of the material meshes without a list share
    // Every failure reports invalid data unless a step sets something else, as Run does for a file
    // without a mesh.
    HRESULT m_result = D3DXERR_INVALIDDATA;
    std::string m_error;
};

}  // namespace

// Clears out first, and clears it again on any failure, so partial merged meshes never reach the
// caller. The 16-byte header's version and float size are not checked; tokens are read from byte
// 16 on. Running out of memory while the vectors grow is reported as E_OUTOFMEMORY.
HRESULT Parse(const std::string& text, MeshData& out, std::string* error) {
    out = MeshData();
    // Header: "xof " version(4) format(4) float size(4).
    if (text.size() < 16 || text.compare(0, 4, "xof ") != 0) {
        if (error) *error = "not an X file";
        return D3DXERR_INVALIDDATA;
    }
    if (text.compare(8, 4, "txt ") != 0) {
        if (error) *error = "only text X files are supported";
        return D3DXERR_INVALIDDATA;
    }
    Reader reader(text, 16, out);
    try {
        if (!reader.Run()) {
            if (error) *error = reader.Error();
            HRESULT hr = reader.Result();
            out = MeshData();
            return hr;
        }
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
        out = MeshData();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ParseFile(const char* path, MeshData& out, std::string* error) {
    out = MeshData();
    std::string text;
    // Both a null path and an unreadable file are reported as file-not-found, with errno's text as
    // the reason.
    if (!path || !platform::ReadWholeFile(platform::HostPath(path), text)) {
        if (error) *error = std::string("cannot read the file: ") + std::strerror(errno);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return Parse(text, out, error);
}

}  // namespace xfile
