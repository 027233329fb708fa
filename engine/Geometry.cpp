/*
 * Reads and writes the mesh block and holds the vertex, normal and texture-coordinate lists behind
 * it. Reading goes through a local BlockData that applyBlock installs only after every section has
 * been read, so a short or oversized file never leaves a half-read mesh. Writing builds the whole
 * block in one buffer and emits it with a single fwrite after checking that every count fits in 32
 * bits. The centring helpers work on the rest vertices only.
 */
#include "engine/Geometry.h"

#include <algorithm>
#include <limits>

#include "engine/BinaryIO.h"

namespace Grael {

namespace {

// Elements are read in chunks of this many, so that a count the stream cannot
// vouch for (a pipe) never allocates more than the bytes actually there.
constexpr std::size_t kChunkElements = 4096;

// Reads `count` elements of `size` bytes, handing each one's bytes to `decode`.
template <typename T, typename Decode>
bool readElements(std::FILE* f, std::uint32_t count, std::size_t size, std::vector<T>& out,
                  Decode decode) {
  // Cleared first so a failed read leaves at most the elements decoded before the failure, never
  // stale ones.
  out.clear();
  if (!binio::mayHold(f, count, size)) return false;
  std::vector<unsigned char> buf;
  std::size_t left = count;
  out.reserve(std::min<std::size_t>(left, kChunkElements));
  while (left > 0) {
    // Example: a count of 10000 is read as chunks of 4096, 4096 and 1808 elements.
    const std::size_t n = std::min(left, kChunkElements);
    buf.resize(n * size);
    // A short read of any chunk fails the whole list.
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) return false;
    for (std::size_t i = 0; i < n; ++i) out.push_back(decode(buf.data() + i * size));
    left -= n;
  }
  return true;
}

bool readVector3s(std::FILE* f, std::vector<Vector3>& out) {
  std::uint32_t count = 0;
  if (!binio::readU32(f, count)) return false;
  return readElements(f, count, 12, out, [](const unsigned char* p) {
    return Vector3(binio::decodeF32(p), binio::decodeF32(p + 4), binio::decodeF32(p + 8));
  });
}

bool readVector2s(std::FILE* f, std::vector<Vector2>& out) {
  std::uint32_t count = 0;
  if (!binio::readU32(f, count)) return false;
  return readElements(f, count, 8, out, [](const unsigned char* p) {
    return Vector2(binio::decodeF32(p), binio::decodeF32(p + 4));
  });
}

bool readIndices(std::FILE* f, std::vector<std::uint16_t>& out) {
  std::uint32_t count = 0;
  if (!binio::readU32(f, count)) return false;
  return readElements(f, count, 2, out, [](const unsigned char* p) { return binio::decodeU16(p); });
}

// Guards the u32 casts in writeBlock from truncating a count.
bool fitsCount(std::size_t n) { return n <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

Geometry::Geometry(const std::string& name) : NamedObj(name) {}

Geometry::~Geometry() = default;

Geometry& Geometry::operator=(const Geometry& other) {
  copyFrom(other);
  return *this;
}

void Geometry::copyFrom(const Geometry& other) {
  if (&other == this) return;
  vertices_ = other.vertices_;
  normals_ = other.normals_;
  texCoords_ = other.texCoords_;
}

void Geometry::setVertices(const std::vector<Vector3>& vertices) { vertices_ = vertices; }

void Geometry::setVertices(const Vector3* points, std::size_t count) {
  vertices_.assign(points, points + count);
}

void Geometry::setNormals(const Vector3* normals, std::size_t count) {
  normals_.assign(normals, normals + count);
}

void Geometry::setNormals(const std::vector<Vector3>& normals) { normals_ = normals; }

void Geometry::setTexCoords(const std::vector<Vector2>& texCoords) { texCoords_ = texCoords; }

void Geometry::setTexCoords(const Vector2* texCoords, std::size_t count) {
  texCoords_.assign(texCoords, texCoords + count);
}

Vector3 Geometry::getCentroid() const {
  Vector3 sum(0, 0, 0);
  if (vertices_.empty()) return sum;
  const float n = static_cast<float>(vertices_.size());
  // Each vertex is divided before adding: (2, 0, 0) and (4, 0, 0) give 1 + 2 = 3 on x.
  for (const Vector3& v : vertices_) sum = sum + v / n;
  return sum;
}

Vector3 Geometry::getBoundsCentre() const {
  if (vertices_.empty()) return Vector3(0, 0, 0);
  Vector3 lo(1e6f, 1e6f, 1e6f);
  Vector3 hi(-1e6f, -1e6f, -1e6f);
  for (const Vector3& v : vertices_) {
    lo = Vector3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Vector3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
  // Example: x values -1 and 3 give a centre x of 1.
  return (lo + hi) * 0.5f;
}

void Geometry::centreOn(const Vector3& c) {
  for (Vector3& v : vertices_) v = v - c;
}

bool Geometry::readBlock(std::FILE* f, BlockData& block, bool withIndices) {
  if (!f) return false;
  if (!readVector3s(f, block.vertices)) return false;
  if (!readVector3s(f, block.normals)) return false;
  if (!readVector2s(f, block.texCoords)) return false;
  // Sections are read in file order; the first failure stops the read.
  if (withIndices && !readIndices(f, block.indices)) return false;
  return true;
}

void Geometry::applyBlock(const BlockData& block) {
  // Qualified so the base vertex setter runs from any subclass; the normal and texture setters are
  // virtual and reach a subclass's override.
  Geometry::setVertices(block.vertices.data(), block.vertices.size());
  setNormals(block.normals.data(), block.normals.size());
  setTexCoords(block.texCoords.data(), block.texCoords.size());
}

bool Geometry::readBinary(std::FILE* f) {
  BlockData block;
  // Indices are not read here, so the stream stops before any fourth section.
  if (!readBlock(f, block, false)) return false;
  applyBlock(block);
  return true;
}

bool Geometry::writeBlock(std::FILE* f, const std::vector<std::uint16_t>* indices) const {
  if (!f) return false;
  // All counts are checked before anything is buffered, so an overflowing list writes no bytes at
  // all.
  if (!fitsCount(vertices_.size()) || !fitsCount(normals_.size()) ||
      !fitsCount(texCoords_.size()) || (indices && !fitsCount(indices->size()))) {
    return false;
  }
  std::string buf;
  // The 16 bytes cover the four u32 counts; e.g. 3 vertices, 3 normals, 3 texture points and 3
  // indices give 16 + 72 + 24 + 6 = 118 bytes.
  buf.reserve(16 + 12 * (vertices_.size() + normals_.size()) + 8 * texCoords_.size() +
              (indices ? 2 * indices->size() : 0));
  binio::appendU32(buf, static_cast<std::uint32_t>(vertices_.size()));
  for (const Vector3& v : vertices_) {
    binio::appendF32(buf, v.x);
    binio::appendF32(buf, v.y);
    binio::appendF32(buf, v.z);
  }
  binio::appendU32(buf, static_cast<std::uint32_t>(normals_.size()));
  for (const Vector3& n : normals_) {
    binio::appendF32(buf, n.x);
    binio::appendF32(buf, n.y);
    binio::appendF32(buf, n.z);
  }
  binio::appendU32(buf, static_cast<std::uint32_t>(texCoords_.size()));
  for (const Vector2& t : texCoords_) {
    binio::appendF32(buf, t.u);
    binio::appendF32(buf, t.v);
  }
  if (indices) {
    binio::appendU32(buf, static_cast<std::uint32_t>(indices->size()));
    for (std::uint16_t i : *indices) binio::appendU16(buf, i);
  }
  // Success needs every byte to be written.
  return std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
}

// Passing no index list writes sections 1 to 3 only.
bool Geometry::writeBinary(std::FILE* f) const { return writeBlock(f, nullptr); }

}  // namespace Grael
