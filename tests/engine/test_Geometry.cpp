/*
 * Exercises fan triangulation and vertex normals in IndexedFaceSet, copying and measuring in
 * Geometry, and the binary mesh block. The block is a little-endian u32 count followed by float32
 * elements for vertices (3 floats), normals (3) and texture coordinates (2), then a u32 count of
 * u16 indices. A plain Geometry writes and reads only the first three sections. Expected bytes
 * come from local encoders, and MemFile keeps them in a temporary stdio stream. The read tests
 * require that truncated data, oversized counts, out-of-range indices and unsized pipes all fail
 * and leave the target mesh unchanged.
 */
#include "MathExpect.h"
#include "engine/DeformableGeometry.h"
#include "engine/IndexedFaceSet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Grael;

namespace {

using mathtest::expectNear;

using Indices = std::vector<std::uint16_t>;

// Little-endian encoders of our own, so the expected bytes do not come from
// the code under test.
void putU32(std::string& s, std::uint32_t v) {
  // The low byte goes first. For example, 4 encodes as 04 00 00 00, and byte i holds bits 8i to 8i
  // + 7.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void putF32(std::string& s, float f) {
  std::uint32_t bits;
  // memcpy takes the float's bit pattern without aliasing problems. For example, 1.0f becomes
  // 0x3F800000.
  std::memcpy(&bits, &f, 4);
  putU32(s, bits);
}

// A stdio stream holding the bytes, positioned at the start.
struct MemFile {
  std::FILE* f;
  // The data is written, then the stream is rewound so the reader starts at offset 0. Empty input
  // skips the write.
  explicit MemFile(const std::string& bytes) : f(std::tmpfile()) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
  }
  MemFile() : f(std::tmpfile()) {}
  ~MemFile() { std::fclose(f); }
  // Pending writes are flushed before rewinding, and the whole stream is read from the start. This
  // leaves the position at the end.
  std::string contents() {
    std::fflush(f);
    std::string out;
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
  }
};

// A unit quad in the xy plane with normals, texture coordinates and two triangles.
DeformableGeometry makeQuad(const std::string& name) {
  DeformableGeometry g(name);
  g.setVertices(std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  g.setTexCoords(std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  g.setFaces({{0, 1, 2, 3}});
  g.computeNormals();
  return g;
}

// The expected quad block is 4 vertices, 4 normals all (0, 0, 1), 4 texture coordinates and 6
// indices. That totals 4+48 + 4+48 + 4+32 + 4+12 = 156 bytes, of which the index section is the
// last 16.
std::string quadBlockBytes() {
  std::string s;
  putU32(s, 4);
  for (const Vector3& v : std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}) {
    putF32(s, v.x);
    putF32(s, v.y);
    putF32(s, v.z);
  }
  putU32(s, 4);
  for (int i = 0; i < 4; ++i) {
    putF32(s, 0);
    putF32(s, 0);
    putF32(s, 1);
  }
  putU32(s, 4);
  for (const Vector2& t : std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    putF32(s, t.u);
    putF32(s, t.v);
  }
  // The fan of polygon {0, 1, 2, 3} gives triangles (0, 1, 2) and (0, 2, 3).
  putU32(s, 6);
  for (std::uint16_t i : Indices{0, 1, 2, 0, 2, 3}) putU16(s, i);
  return s;
}

}  // namespace

TEST(IndexedFaceSetTest, FanTriangulation) {
  struct Case {
    std::vector<Indices> polygons;
    Indices expected;
  };
  // A polygon v0..v(n-1) becomes triangles (v0, vi, vi+1) for i = 1..n-2, so 5 vertices give 3
  // triangles and 9 indices. Polygons under 3 vertices add nothing.
  const std::vector<Case> cases = {
      {{{0, 1, 2}}, {0, 1, 2}},
      {{{0, 1, 2, 3}}, {0, 1, 2, 0, 2, 3}},
      {{{0, 1, 2, 3, 4}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {{{5, 6, 7}, {1, 2}, {}, {3, 2, 1, 0}}, {5, 6, 7, 3, 2, 1, 3, 1, 0}},  // short ones give nothing
      {{}, {}},
  };
  for (const Case& c : cases) {
    IndexedFaceSet g("g");
    // The preset indices show that setFaces replaces the list outright: an empty polygon list
    // leaves it empty.
    g.setIndices({9, 9, 9});
    g.setFaces(c.polygons);
    EXPECT_EQ(g.getIndices(), c.expected);
  }
}

TEST(IndexedFaceSetTest, VertexNormals) {
  // Flat square of two counter-clockwise triangles: every normal is +z.
  IndexedFaceSet flat("flat");
  flat.setVertices(std::vector<Vector3>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {9, 9, 9}});
  flat.setFaces({{0, 1, 2, 3}});
  flat.computeNormals();
  ASSERT_EQ(flat.getNormals().size(), 5u);
  for (int i = 0; i < 4; ++i) expectNear(flat.getNormals()[i], Vector3(0, 0, 1));
  // A vertex that no triangle uses keeps a zero normal, which is not normalised.
  EXPECT_EQ(flat.getNormals()[4], Vector3(0, 0, 0));  // used by no triangle

  // Two triangles at a right angle of very different sizes: the shared
  // vertices get the bisector, whatever the areas.
  IndexedFaceSet corner("corner");
  corner.setVertices(std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 100}});
  corner.setIndices({0, 1, 2, 0, 3, 1});
  corner.computeNormals();
  // h is 1/√2. Triangle (0, 1, 2) faces +z and triangle (0, 3, 1) faces +y. The second is 100
  // times larger, yet both contribute equally to vertices 0 and 1, giving (0, 1, 1)/√2.
  const float h = 0.70710677f;
  expectNear(corner.getNormals()[0], Vector3(0, h, h));
  expectNear(corner.getNormals()[1], Vector3(0, h, h));
  expectNear(corner.getNormals()[2], Vector3(0, 0, 1));
  expectNear(corner.getNormals()[3], Vector3(0, 1, 0));

  // Without indices the normals stay as they were.
  IndexedFaceSet bare("bare");
  bare.setVertices(std::vector<Vector3>{{0, 0, 0}});
  bare.setNormals(std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}});
  bare.computeNormals();
  EXPECT_EQ(bare.getNormals(), (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}}));

  // A triangle reaching past the vertices and a trailing incomplete one take no part.
  IndexedFaceSet bad("bad");
  bad.setVertices(std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // Triangle (0, 7, 1) refers to a vertex past the three that exist, and the trailing pair (2, 1)
  // is incomplete. Only (0, 1, 2) counts, and normals still get one entry per vertex.
  bad.setIndices({0, 1, 2, 0, 7, 1, 2, 1});
  bad.computeNormals();
  ASSERT_EQ(bad.getNormals().size(), 3u);
  for (const Vector3& n : bad.getNormals()) expectNear(n, Vector3(0, 0, 1));
}

TEST(GeometryTest, CopiesKeepTheNameAndHelpersMeasure) {
  DeformableGeometry a = makeQuad("a");
  IndexedFaceSet b("b");
  // Assignment across the two types copies the data but keeps the target's name.
  b = a;
  EXPECT_EQ(b.getName(), "b");
  EXPECT_EQ(b.getVertices(), a.getVertices());
  EXPECT_EQ(b.getIndices(), a.getIndices());
  EXPECT_EQ(b.getNormals(), a.getNormals());

  Geometry c("c");
  c.copyFrom(a);
  EXPECT_EQ(c.getName(), "c");
  EXPECT_EQ(c.getTexCoords(), a.getTexCoords());
  // Copying a geometry onto itself must leave its data intact.
  c.copyFrom(c);
  EXPECT_EQ(c.getVertices().size(), 4u);

  expectNear(a.getCentroid(), Vector3(0.5f, 0.5f, 0));
  expectNear(a.getBoundsCentre(), Vector3(0.5f, 0.5f, 0));
  EXPECT_EQ(Geometry("empty").getCentroid(), Vector3(0, 0, 0));
  EXPECT_EQ(Geometry("empty").getBoundsCentre(), Vector3(0, 0, 0));
  // The bounds start at +-1e6: vertices all beyond them are measured against them.
  Geometry far("far");
  far.setVertices(std::vector<Vector3>{{2e6f, 0, 0}, {3e6f, 0, 0}});
  // The minimum starts at 1e6, and no x value is below it, so it stays there. The maximum becomes
  // 3e6, giving a centre of (1e6 + 3e6) / 2 = 2e6.
  EXPECT_EQ(far.getBoundsCentre().x, (1e6f + 3e6f) * 0.5f);
  far.centreOn(Vector3(1e6f, 1, 0));
  // centreOn subtracts the given point from every vertex: (2e6, 0, 0) - (1e6, 1, 0) = (1e6, -1,
  // 0).
  EXPECT_EQ(far.getVertices()[0], Vector3(1e6f, -1, 0));
}

TEST(MeshBlockTest, QuadWritesTheExactLayoutAndReadsBackEqual) {
  const DeformableGeometry quad = makeQuad("quad");
  MemFile out;
  ASSERT_TRUE(quad.writeBinary(out.f));
  const std::string bytes = out.contents();
  // The expected size is 156 bytes, as broken down in quadBlockBytes.
  EXPECT_EQ(bytes.size(), 4u + 4 * 12 + 4 + 4 * 12 + 4 + 4 * 8 + 4 + 6 * 2);
  EXPECT_EQ(bytes, quadBlockBytes());

  MemFile in(bytes);
  DeformableGeometry back("back");
  ASSERT_TRUE(back.readBinary(in.f));
  // The reader consumes exactly one block, so further blocks can follow in the same stream.
  EXPECT_EQ(std::ftell(in.f), static_cast<long>(bytes.size()));
  EXPECT_EQ(back.getName(), "back");
  EXPECT_EQ(back.getVertices(), quad.getVertices());
  EXPECT_EQ(back.getNormals(), quad.getNormals());
  EXPECT_EQ(back.getTexCoords(), quad.getTexCoords());
  EXPECT_EQ(back.getIndices(), quad.getIndices());
  // The first vertex list read also fills the deformed list.
  EXPECT_EQ(back.getDeformedVertices(), quad.getVertices());

  // A plain geometry writes the first three sections only.
  Geometry plain("plain");
  plain.copyFrom(quad);
  MemFile out3;
  ASSERT_TRUE(plain.writeBinary(out3.f));
  // The plain geometry's output is the deformable one's minus the last 16 bytes (index count plus
  // six u16 indices).
  EXPECT_EQ(out3.contents(), bytes.substr(0, bytes.size() - 16));
}

TEST(MeshBlockTest, BlocksInARowWithEmptySections) {
  // First a mesh with no vertices at all, then one with vertices and indices
  // but no normals or texture coordinates, then the quad.
  DeformableGeometry empty("empty");
  IndexedFaceSet tri("tri");
  tri.setVertices(std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  tri.setIndices({2, 1, 0});
  const DeformableGeometry quad = makeQuad("quad");
  MemFile file;
  ASSERT_TRUE(empty.writeBinary(file.f));
  ASSERT_TRUE(tri.writeBinary(file.f));
  ASSERT_TRUE(quad.writeBinary(file.f));
  const std::string bytes = file.contents();
  // A mesh with nothing in it writes four zero counts, which is 16 zero bytes.
  EXPECT_EQ(bytes.substr(0, 16), std::string(16, '\0'));

  MemFile in(bytes);
  DeformableGeometry a("a"), b("b"), c("c");
  ASSERT_TRUE(a.readBinary(in.f));
  ASSERT_TRUE(b.readBinary(in.f));
  ASSERT_TRUE(c.readBinary(in.f));
  EXPECT_TRUE(a.getVertices().empty());
  EXPECT_TRUE(a.getIndices().empty());
  EXPECT_TRUE(a.getDeformedVertices().empty());
  EXPECT_EQ(b.getVertices(), tri.getVertices());
  EXPECT_TRUE(b.getNormals().empty());
  EXPECT_TRUE(b.getTexCoords().empty());
  EXPECT_EQ(b.getIndices(), tri.getIndices());
  EXPECT_EQ(c.getIndices(), quad.getIndices());
  EXPECT_EQ(c.getNormals(), quad.getNormals());
  // After the three blocks the stream is at end of file, so no byte was skipped or left over.
  EXPECT_EQ(std::fgetc(in.f), EOF);
}

TEST(MeshBlockTest, TruncatedBlocksAreRefusedAndLeaveTheMeshAlone) {
  const std::string bytes = quadBlockBytes();
  // Every proper prefix of the block must fail and leave the previous vertices in place. Reading
  // therefore has to complete before anything is stored.
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    MemFile in(bytes.substr(0, len));
    DeformableGeometry g("g");
    g.setVertices(std::vector<Vector3>{{7, 7, 7}});
    EXPECT_FALSE(g.readBinary(in.f)) << "length " << len;
    EXPECT_EQ(g.getVertices(), (std::vector<Vector3>{{7, 7, 7}})) << "length " << len;
    EXPECT_TRUE(g.getIndices().empty());
    EXPECT_TRUE(g.getNormals().empty());
  }
  // A plain geometry needs no index section.
  MemFile in(bytes.substr(0, bytes.size() - 16));
  Geometry plain("plain");
  EXPECT_TRUE(plain.readBinary(in.f));
  EXPECT_EQ(plain.getVertices().size(), 4u);
}

TEST(MeshBlockTest, GarbageCountsAreRefusedWithoutAllocatingFromThem) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    std::string s;
    // 0xFFFFFFFF vertices of 12 bytes would need about 51 GB, but only 64 bytes follow.
    putU32(s, 0xFFFFFFFFu);
    s += std::string(64, '\0');
    cases.push_back({"huge vertex count", s});
  }
  {
    std::string s;
    putU32(s, 0);
    // 0x40000000 normals of 12 bytes would be 12 GiB, against 24 bytes of data.
    putU32(s, 0x40000000u);
    s += std::string(24, '\0');
    cases.push_back({"huge normal count", s});
  }
  {
    std::string s;
    putU32(s, 0);
    putU32(s, 0);
    putU32(s, 0);
    // 0x7FFFFFFF u16 indices would be about 4 GiB, against 2 bytes of data.
    putU32(s, 0x7FFFFFFFu);
    putU16(s, 0);
    cases.push_back({"huge index count", s});
  }
  {
    std::string s;
    putU32(s, 3);
    for (int i = 0; i < 9; ++i) putF32(s, 0);
    putU32(s, 0);
    putU32(s, 0);
    putU32(s, 3);
    putU16(s, 0);
    putU16(s, 1);
    // With three vertices the valid indices are 0 to 2.
    putU16(s, 3);  // past the three vertices
    cases.push_back({"index past the vertices", s});
  }
  for (const Case& c : cases) {
    MemFile in(c.bytes);
    DeformableGeometry g("g");
    EXPECT_FALSE(g.readBinary(in.f)) << c.what;
    EXPECT_TRUE(g.getVertices().empty()) << c.what;
    EXPECT_TRUE(g.getDeformedVertices().empty()) << c.what;
  }
}

TEST(MeshBlockTest, StreamThatCannotTellItsSizeIsReadInChunks) {
  // A pipe: its size is unknown, so a huge count must fail at the end of the
  // data instead of being trusted; a sound block still reads.
  for (bool sound : {true, false}) {
    std::string bytes;
    if (sound) {
      bytes = quadBlockBytes();
    } else {
      // 0x10000000 vertices of 12 bytes would be 3 GiB, against 120 bytes in the pipe. Since a
      // pipe cannot be seeked to learn its size, the read has to run out of data and fail.
      putU32(bytes, 0x10000000u);
      bytes += std::string(120, '\0');
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Both payloads are small enough for the pipe's buffer, so this write returns without a
    // reader.
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end makes the reader hit end of file instead of waiting for more data.
    close(fds[1]);
    std::FILE* f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    DeformableGeometry g("g");
    EXPECT_EQ(g.readBinary(f), sound);
    EXPECT_EQ(g.getVertices().size(), sound ? 4u : 0u);
    std::fclose(f);
  }
}

TEST(MeshBlockTest, FailedWritesAndMissingStreamsAreReported) {
  const DeformableGeometry quad = makeQuad("quad");
  // A stream opened for reading only takes no bytes.
  std::FILE* ro = std::fopen("/dev/null", "rb");
  ASSERT_NE(ro, nullptr);
  EXPECT_FALSE(quad.writeBinary(ro));
  std::fclose(ro);
  EXPECT_FALSE(quad.writeBinary(nullptr));
  DeformableGeometry g("g");
  // A null stream is refused on both paths, and the mesh keeps its empty vertex list.
  EXPECT_FALSE(g.readBinary(nullptr));
  EXPECT_TRUE(g.getVertices().empty());
}
