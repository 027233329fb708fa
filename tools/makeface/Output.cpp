/*
 * Turns the generated meshes into text and binary files, so that every format carries the same
 * numbers. num gives the shortest fixed-point text of a value, and quantised reads that text back
 * as a float. The quantise overloads round the rest meshes and each pose to those values before
 * any writer runs. That lets Vrml97Writer compare a pose point to its rest point exactly and reuse
 * the text it cached from the rest meshes. vrml1, obj and mtl build their whole text on each call.
 * writeBatch writes a binary header of names, followed by each posed mesh in the engine's binary
 * form.
 */
#include "Output.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/BinaryIO.h"
#include "engine/DeformableGeometry.h"
#include "engine/IndexListReader.h"
#include "platform/CNumbers.h"

namespace makeface {

std::string num(double v, int decimals) {
  char buf[64];
  // The fixed format never gives an exponent, and it rounds to at most `decimals` digits. For
  // example, 12.499 with 2 decimals gives "12.50".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  // Zeros are trimmed only after a decimal point, so "100" from 0 decimals keeps its zeros. After
  // that, "12.50" becomes "12.5" and "3.00" becomes "3".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value, such as -0.001 with 2 decimals, gives "-0.00", which is trimmed to
  // "-0" and then written as "0".
  if (s == "-0") s = "0";
  return s;
}

// The value goes through its own text, so it equals what a reader of the written number gets, not
// the unrounded double.
float quantised(double v, int decimals) { return platform::parseFloat(num(v, decimals)); }

namespace {

V3 quantisedPoint(const V3& p) {
  return V3(quantised(p.x, kPositionDecimals), quantised(p.y, kPositionDecimals), quantised(p.z, kPositionDecimals));
}

std::string point(const V3& p) {
  return num(p.x, kPositionDecimals) + " " + num(p.y, kPositionDecimals) + " " + num(p.z, kPositionDecimals);
}
std::string texPoint(const UV& t) { return num(t.u, kTexCoordDecimals) + " " + num(t.v, kTexCoordDecimals); }

// A point list, one point a line, a comma after every point but the last,
// the brackets on lines of their own.
template <typename T, typename F>
void pointList(std::string& out, const std::vector<T>& pts, F text, const std::string& indent) {
  out += indent + "point\n" + indent + "[\n";
  // Each point after the first is preceded by a comma and newline, so the last point has no
  // trailing comma.
  for (std::size_t i = 0; i < pts.size(); ++i) out += indent + "  " + text(pts[i]) + (i + 1 < pts.size() ? ",\n" : "\n");
  out += indent + "]\n";
}

// An index list: one polygon a line, each closed by -1.
void indexList(std::string& out, const std::string& field, const std::vector<std::vector<int>>& faces,
               const std::string& indent) {
  out += indent + field + "\n" + indent + "[\n";
  for (std::size_t i = 0; i < faces.size(); ++i) {
    out += indent + "  ";
    // Every index is followed by ", " and the polygon is closed by -1; the triangle {0, 1, 2}
    // becomes "0, 1, 2, -1,".
    for (int k : faces[i]) out += std::to_string(k) + ", ";
    out += i + 1 < faces.size() ? "-1,\n" : "-1\n";
  }
  out += indent + "]\n";
}

}  // namespace

void quantise(std::vector<Mesh>& meshes) {
  for (Mesh& m : meshes) {
    for (V3& p : m.v) p = quantisedPoint(p);
    for (UV& t : m.uv) t = {quantised(t.u, kTexCoordDecimals), quantised(t.v, kTexCoordDecimals)};
  }
}

Positions quantise(const Positions& pose, const Positions& restRaw, const std::vector<Mesh>& rest) {
  // The output starts as a copy of the pose, so it has the pose's sizes. restRaw and rest must
  // have at least as many parts and vertices as the pose.
  Positions out = pose;
  for (std::size_t part = 0; part < out.size(); ++part)
    for (std::size_t i = 0; i < out[part].size(); ++i) {
      const V3& p = pose[part][i];
      const V3& r = restRaw[part][i];
      // The test is exact equality with the unrounded rest point. An unmoved vertex takes the rest
      // mesh's stored value bit for bit, so write() matches it and reuses the cached text.
      out[part][i] = p.x == r.x && p.y == r.y && p.z == r.z ? rest[part].v[i] : quantisedPoint(p);
    }
  return out;
}

// Keeps only a reference to rest, so the meshes must outlive the writer. Per mesh, it caches the
// text before the point list, each rest point's text, and everything after the point list, none of
// which depends on the pose.
Vrml97Writer::Vrml97Writer(const std::vector<Mesh>& rest) : rest_(rest) {
  for (const Mesh& m : rest) {
    Cached c;
    c.head = "\nShape\n{\n  appearance Appearance\n  {\n    texture ImageTexture\n    {\n      url \"" + m.texture +
             "\"\n    }\n  }\n";
    for (const V3& p : m.v) c.points.push_back(point(p));
    c.tail = "    }\n    texCoord TextureCoordinate\n    {\n";
    pointList(c.tail, m.uv, texPoint, "      ");
    c.tail += "    }\n";
    indexList(c.tail, "coordIndex", m.faces, "    ");
    // The face list doubles as the texture index list because each vertex has exactly one texture
    // coordinate.
    indexList(c.tail, "texCoordIndex", m.faces, "    ");
    c.tail += "  }\n}\n";
    cached_.push_back(std::move(c));
  }
}

std::string Vrml97Writer::write(const Positions& pose, const std::string& suffix) const {
  std::string out = "#VRML V2.0 utf8\n";
  for (std::size_t k = 0; k < rest_.size(); ++k) {
    const Cached& c = cached_[k];
    const Mesh& m = rest_[k];
    out += c.head;
    // The DEF name is the rest name plus the pose's suffix, so rest mesh "m" with suffix "_oh"
    // becomes "m_oh"; an empty suffix keeps the rest name.
    out += "  geometry DEF " + m.name + suffix + " IndexedFaceSet\n  {\n    coord Coordinate\n    {\n";
    out += "      point\n      [\n";
    // pose[k] is read with indices up to its own size and compared against m.v[i], so each pose
    // part must have the rest mesh's vertex count.
    const std::vector<V3>& v = pose[k];
    for (std::size_t i = 0; i < v.size(); ++i) {
      out += "        ";
      // The cached text is used only when the point equals its rest point exactly; moved points
      // are formatted anew.
      out += v[i] == m.v[i] ? c.points[i] : point(v[i]);
      out += i + 1 < v.size() ? ",\n" : "\n";
    }
    out += "      ]\n";
    out += c.tail;
  }
  return out;
}

std::string vrml1(const std::vector<Mesh>& meshes) {
  // Unlike the VRML97 output, no DEF names are written here, and the texture comes after the
  // geometry inside each Separator.
  std::string out = "#VRML V1.0 ascii\n";
  for (const Mesh& m : meshes) {
    out += "\nSeparator\n{\n";
    out += "  Coordinate3\n  {\n";
    pointList(out, m.v, point, "    ");
    out += "  }\n  TextureCoordinate2\n  {\n";
    pointList(out, m.uv, texPoint, "    ");
    out += "  }\n  IndexedFaceSet\n  {\n";
    indexList(out, "coordIndex", m.faces, "    ");
    indexList(out, "textureCoordIndex", m.faces, "    ");
    out += "  }\n  Texture2\n  {\n    filename \"" + m.texture + "\"\n  }\n}\n";
  }
  return out;
}

std::string obj(const Mesh& m, const std::string& mtlName) {
  std::string out = "mtllib " + mtlName + "\ng " + m.name + "\n";
  for (const V3& p : m.v) out += "v " + point(p) + "\n";
  for (const UV& t : m.uv) out += "vt " + texPoint(t) + "\n";
  out += "usemtl " + m.name + "\n";
  for (const std::vector<int>& f : m.faces) {
    out += "f";
    // OBJ indices start at 1, so index k is written as k+1. It is used for both position and
    // texture coordinate, for example "f 1/1 2/2 3/3".
    for (int k : f) out += " " + std::to_string(k + 1) + "/" + std::to_string(k + 1);
    out += "\n";
  }
  return out;
}

std::string mtl(const Mesh& m) { return "newmtl " + m.name + "\nmap_Kd " + m.texture + "\n"; }

namespace {

// A string is a 32-bit length followed by its bytes, with no terminator.
void putString(std::FILE* f, const std::string& s) {
  Grael::binio::writeU32(f, static_cast<std::uint32_t>(s.size()));
  std::fwrite(s.data(), 1, s.size(), f);
}

// The mesh exactly as the text loaders build it from the same numbers.
std::unique_ptr<Grael::DeformableGeometry> engineMesh(const Mesh& m, const std::string& name) {
  auto g = std::make_unique<Grael::DeformableGeometry>(name);
  std::vector<Grael::Vector3> v;
  for (const V3& p : m.v) v.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  std::vector<Grael::Vector2> t;
  for (const UV& uv : m.uv) t.emplace_back(static_cast<float>(uv.u), static_cast<float>(uv.v));
  Grael::fillMesh(*g, v, m.faces, t, m.faces);
  return g;
}

}  // namespace

// The layout is a model count, then for each model its file name and mesh count. For each mesh
// follow its suffixed name, its texture, three zero translation floats, three zero rotation floats
// and a final 1.0. After the header come the geometry blocks, in the same model-then-mesh order.
bool writeBatch(const std::string& path, const std::vector<Mesh>& rest, const std::vector<BatchModel>& models) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  Grael::binio::writeU32(f, static_cast<std::uint32_t>(models.size()));
  for (const BatchModel& model : models) {
    putString(f, model.file);
    Grael::binio::writeU32(f, static_cast<std::uint32_t>(rest.size()));
    for (const Mesh& m : rest) {
      putString(f, m.name + model.suffix);
      putString(f, m.texture);
      for (int i = 0; i < 3; ++i) Grael::binio::writeF32(f, 0.0f);  // translation
      for (int i = 0; i < 3; ++i) Grael::binio::writeF32(f, 0.0f);  // rotation: the identity
      Grael::binio::writeF32(f, 1.0f);
    }
  }
  bool ok = true;
  for (const BatchModel& model : models)
    for (std::size_t k = 0; k < rest.size(); ++k) {
      // The copy keeps the rest mesh's name, texture, texture coordinates and faces, and takes
      // only the positions from the pose.
      Mesh m = rest[k];
      m.v = (*model.positions)[k];
      // The write call comes first in the expression, so every mesh is still written after an
      // earlier failure; ok only records that one occurred.
      ok = engineMesh(m, m.name + model.suffix)->writeBinary(f) && ok;
    }
  // Buffered data can fail only when it is flushed at close, so the fclose result also counts.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  // The stream state covers failures both to open the file and to write to it.
  return static_cast<bool>(out);
}

}  // namespace makeface
