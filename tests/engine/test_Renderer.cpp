/*
 * Drives RendererGL through a RenderList in a live GL context and judges each frame by reading
 * back pixels: a drawable counts as drawn when the pixel under it is lit. Meshes go into
 * MeshManager and textures into TextureManager by name, and drawables refer to them only by those
 * names, so each test registers them before its first renderFrame. The fixture releases both
 * managers around every test, and renderFrame checks after each frame that the modelview stack
 * depth, the client arrays, the texture binding and the GL error state are as the renderer found
 * them. The last tests call the renderer's extension probe, texture binding and buffer deletion
 * directly.
 */
#include "engine/Renderer.h"

#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "engine/OBJLoader.h"
#include "engine/Texture.h"
#include "engine/TextureManager.h"

#include "TestMeshes.h"
#include "support/GLTestContext.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace Grael;
using enginetest::FakeFapStream;
using enginetest::registerSquare;
using testsupport::readPixel;

namespace {

// Middle pixel of the context, used as a column and, in lit(), as the default row.
constexpr int kCentre = testsupport::GLTestContext::kWidth / 2;
// Pixel column of x in normalised device coordinates (identity projection).
int column(float x) { return static_cast<int>((x + 1.0f) * 0.5f * testsupport::GLTestContext::kWidth); }

// A pixel counts as lit when its red or green byte is non-zero; the blue byte alone does not
// count.
bool lit(int x, int y = kCentre) { return readPixel(x, y)[0] > 0 || readPixel(x, y)[1] > 0; }

// Builds a mesh with positions and indices only, with no normals or texture coordinates, and
// registers it under name; the test keeps the raw pointer to change the mesh later and never
// deletes it.
DeformableGeometry* registerMesh(const std::string& name, std::vector<Vector3> vertices,
                                 std::vector<std::uint16_t> indices) {
  auto* mesh = new DeformableGeometry(name);
  mesh->setVertices(vertices);
  mesh->setIndices(indices);
  MeshManager::getInstance()->registerMesh(mesh);
  return mesh;
}

// A square of half-size 0.2 centred on (cx, 0, 0).
DeformableGeometry* registerEye(const std::string& name, float cx) {
  // Two triangles, 0-1-2 and 0-2-3, cover the square; with cx = 0.5 it spans column(0.3) to
  // column(0.7).
  return registerMesh(name, {{cx - 0.2f, -0.2f, 0}, {cx + 0.2f, -0.2f, 0}, {cx + 0.2f, 0.2f, 0}, {cx - 0.2f, 0.2f, 0}},
                      {0, 1, 2, 0, 2, 3});
}

class RendererTest : public testsupport::GLTest {
 protected:
  void SetUp() override {
    // GLTest::SetUp comes first so that a context is current when RendererGL is built, since the
    // renderer reads the extension string when it is constructed.
    GLTest::SetUp();
    // Both managers are released before anything is registered, so names left by an earlier test
    // cannot be found.
    MeshManager::release();
    TextureManager::release();
    renderer = std::make_shared<RendererGL>();
    list.setRenderer(renderer);
    // Baseline for the stack check in renderFrame, taken once setup is done so that what the
    // context already holds is not counted as left over by a frame.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &stackDepth);
  }
  void TearDown() override {
    // The list is emptied first, so its drawables and its reference to the renderer go before the
    // renderer and the managers they name are released.
    list = RenderList();
    renderer.reset();
    TextureManager::release();
    MeshManager::release();
  }

  // The drawable refers to its mesh only by name; nothing here checks that the mesh exists.
  static DrawablePtr drawableOn(const std::string& mesh) {
    auto d = std::make_shared<Drawable>();
    d->setMeshName(mesh);
    return d;
  }

  // Clears, renders the list and checks that the matrix stack and the client
  // arrays are as they were.
  void renderFrame() {
    glClear(GL_COLOR_BUFFER_BIT);
    list.render();
    // glFinish makes sure the frame is complete before any pixel is read back.
    glFinish();
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, stackDepth);
    // Every client array the renderer enables for a draw must be off again afterwards, or a later
    // draw would still read that array's old pointer.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Only the binding is checked here, not whether GL_TEXTURE_2D is still enabled.
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  std::shared_ptr<RendererGL> renderer;
  RenderList list;
  GLint stackDepth = 0;
};

}  // namespace

TEST_F(RendererTest, TexturedQuadShowsTheTexelColour) {
  testsupport::TempDir dir;
  const std::string path = dir.file("skin.tga");
  std::string pixels;
  for (int i = 0; i < 4; ++i) pixels += std::string("\x32\x64\xC8", 3);  // blue 50, green 100, red 200
  testsupport::writeFile(path, testsupport::tgaFile(2, 2, 24, pixels));
  // Held under the name skin, the name the drawable refers to; the file path is not used again.
  ASSERT_NE(TextureManager::getInstance()->load(path, "skin"), nullptr);

  registerSquare("Quad", 0.5f);
  DrawablePtr quad = drawableOn("Quad");
  quad->setTexName("skin", 0);
  list.addDrawables({quad});
  renderFrame();
  const std::array<unsigned char, 4> centre = readPixel(kCentre, kCentre);
  // readPixel returns red, green, blue, alpha, so the file's blue, green, red bytes come back in
  // reverse order.
  EXPECT_EQ(centre[0], 200);
  EXPECT_EQ(centre[1], 100);
  EXPECT_EQ(centre[2], 50);
  EXPECT_FALSE(lit(2, 2));  // outside the quad

  // A texture name that is not loaded leaves the quad untextured (white).
  quad->setTexName("absent", 0);
  // renderFrame checks only the texture binding, so texturing switched on during the first frame
  // may still be on; switching it off lets the unloaded name show as the quad's untextured colour.
  glDisable(GL_TEXTURE_2D);
  renderFrame();
  // Only the blue byte is checked: the textured draw gave 50 there.
  EXPECT_EQ(readPixel(kCentre, kCentre)[2], 255);
}

TEST_F(RendererTest, ModelWithFewerTextureCoordinatesThanVerticesIsDrawnTextured) {
  // A square whose first triangle carries texture indices, all at the centre
  // of the one coloured texel of a 2 x 2 texture, and whose fourth vertex has
  // no texture point at all.
  testsupport::TempDir dir;
  // The nine zero bytes are the first three pixels of the 24-bit 2 x 2 picture; the bytes after
  // them are the fourth pixel, texel (1, 1).
  const std::string pixels = std::string(9, '\0') + "\x32\x64\xC8";  // texel (1, 1): red 200, green 100, blue 50
  testsupport::writeFile(dir.file("square.tga"), testsupport::tgaFile(2, 2, 24, pixels));
  testsupport::writeFile(dir.file("square.mtl"), "newmtl skin\nmap_Kd square.tga\n");
  // A coordinate of 0.75 falls in the middle of the upper half of a side two texels long, which is
  // the centre of texel (1, 1). The second face has no texture indices, so the file gives vertex 4
  // no texture point.
  testsupport::writeFile(dir.file("square.obj"),
                         "mtllib square.mtl\n"
                         "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                         "vt 0.75 0.75\nvt 0.75 0.75\nvt 0.75 0.75\n"
                         "g Square\nf 1/1 2/2 3/3\nf 1 3 4\n");
  list.getDrawables() = OBJLoader().loadModel("square.obj", dir.path().string() + "/");
  ASSERT_EQ(list.getDrawables().size(), 1u);
  const DeformableGeometry* mesh = MeshManager::getInstance()->getMesh("Square");
  ASSERT_NE(mesh, nullptr);
  // The loader pads the fourth vertex with a texture point, so the coordinate array matches the
  // vertex array and the mesh is not drawn without texture coordinates.
  EXPECT_EQ(mesh->getTexCoords().size(), mesh->getVertices().size());
  renderFrame();
  // Inside the first triangle: the texel, not a blend of the whole texture.
  const std::array<unsigned char, 4> p = readPixel(column(0.25f), column(-0.25f));
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 50);
}

TEST_F(RendererTest, DirtyEyesTurnAboutTheirPivot) {
  // An eye square centred on x = 0.5, turned 180 degrees about the vertical
  // line through x = 0.25 (pivot -0.25): it lands on x = 0.
  struct Case {
    const char* binding;
    std::size_t fap;  // position set to 180 degrees
    bool dirty;
    bool turned;
  };
  // Only a dirty drawable bound to LeftEye with position 22 set, or to RightEye with position 23
  // set, turns; a clean drawable, the other eye's position or any other binding leaves the square
  // where it is.
  const Case cases[] = {
      {"LeftEye", 22, true, true},    {"LeftEye", 22, false, false}, {"LeftEye", 23, true, false},
      {"RightEye", 23, true, true},   {"RightEye", 22, true, false}, {"Hair", 22, true, false},
      {"None", 22, true, false},
  };
  registerEye("Eye", 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binding) + " fap position " + std::to_string(c.fap) +
                 (c.dirty ? " dirty" : " clean"));
    auto stream = std::make_shared<FakeFapStream>();
    // Only position c.fap is given a value in this frame's stream.
    stream->current[c.fap] = 180.0f;
    DrawablePtr eye = drawableOn("Eye");
    eye->setBinding(c.binding);
    // Worked case: a turn of 180 degrees about x = 0.25 sends x to 0.5 - x, so the centre 0.5
    // lands on 0 and the square covers column(-0.2) to column(0.2), leaving column(0.5) dark.
    eye->setPivot(Vector3(-0.25f, 0, 0));
    eye->setFapStream(stream);
    eye->setDirty(c.dirty);
    list.getDrawables() = {eye};
    renderFrame();
    EXPECT_EQ(lit(column(0.0f)), c.turned);
    EXPECT_EQ(lit(column(0.5f)), !c.turned);
    // Rendering clears the dirty flag whether or not the drawable turned.
    EXPECT_FALSE(eye->isDirty());
    // The turn belongs to the draw in which the drawable was dirty.
    renderFrame();
    EXPECT_FALSE(lit(column(0.0f)));
    EXPECT_TRUE(lit(column(0.5f)));
  }
}

TEST_F(RendererTest, EyeOfAStreamWithoutValuesIsNotTurned) {
  registerEye("Eye", 0.5f);
  auto stream = std::make_shared<FakeFapStream>();
  // Advancing past the last frame leaves the stream with no current values.
  stream->next();  // past the last frame: no current values
  DrawablePtr eye = drawableOn("Eye");
  eye->setBinding("LeftEye");
  eye->setFapStream(stream);
  eye->setDirty(true);
  list.getDrawables() = {eye};
  renderFrame();
  EXPECT_TRUE(lit(column(0.5f)));
}

TEST_F(RendererTest, DirtyDrawableIsDeformedBeforeItIsDrawn) {
  DeformableGeometry* mesh = registerEye("Lid", 0.5f);
  mesh->resetInfluences();
  // FAP 6 (position 5) moves along +x: shift the whole square by -1.
  mesh->addInfluence({0, 1, 2, 3}, {1, 1, 1, 1}, 5);
  auto stream = std::make_shared<FakeFapStream>();
  stream->current[5] = -1.0f;
  DrawablePtr d = drawableOn("Lid");
  d->setFapStream(stream);
  // The translation puts the square far out of view, which shows whether a frame drew with this
  // transform or with the one the deformation update sets.
  d->getTransform().setTranslation(Vector3(5, 5, 0));  // reset by the update
  d->getTransform().updateWorld(Matrix4::identity());
  list.getDrawables() = {d};
  renderFrame();  // clean: drawn where it was, with its own transform
  EXPECT_FALSE(lit(column(0.5f)));
  // With the transform reset, the clean drawable shows at 0.5: without the dirty flag the
  // influence is not applied.
  d->getTransform().reset();
  d->getTransform().updateWorld(Matrix4::identity());
  renderFrame();
  EXPECT_TRUE(lit(column(0.5f)));
  d->getTransform().setTranslation(Vector3(5, 5, 0));
  d->getTransform().updateWorld(Matrix4::identity());
  // Dirty: the update deforms the vertices and resets the transform, so the square shows at -0.5
  // even though the translation was set to (5, 5, 0) just before.
  d->setDirty(true);
  renderFrame();
  EXPECT_TRUE(lit(column(-0.5f)));
  EXPECT_FALSE(lit(column(0.5f)));
}

TEST_F(RendererTest, GlobalTransformIsUsedAsStored) {
  registerEye("Eye", 0.0f);
  list.getDrawables() = {drawableOn("Eye")};
  list.getTransform().setTranslation(Vector3(0.5f, 0, 0));
  renderFrame();  // not updated yet: the stored matrix is still the identity
  EXPECT_TRUE(lit(column(0.0f)));
  // updateLocal stores the translation in the list's matrix; only from now on does the eye centred
  // on 0 show at 0.5.
  list.getTransform().updateLocal();
  renderFrame();
  EXPECT_FALSE(lit(column(0.0f)));
  EXPECT_TRUE(lit(column(0.5f)));
}

TEST_F(RendererTest, MeshesThatCannotBeDrawnSafelyAreHandled) {
  // Short texture coordinates and normals: drawn without those arrays.
  DeformableGeometry* partial = registerEye("Partial", 0.0f);
  // One texture point and two normals for four vertices.
  partial->setTexCoords(std::vector<Vector2>{{0, 0}});
  partial->setNormals(std::vector<Vector3>{{0, 0, 1}, {0, 0, 1}});
  // An index past the vertices, and a mesh without indices: not drawn.
  registerMesh("Wild", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {0, 1, 7});
  registerMesh("NoIndices", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {});
  registerMesh("NoVertices", {}, {0, 1, 2});

  struct Case {
    const char* mesh;
    bool drawn;
  };
  for (const Case& c : {Case{"Partial", true}, Case{"Wild", false}, Case{"NoIndices", false},
                        Case{"NoVertices", false}, Case{"Unregistered", false}}) {
    SCOPED_TRACE(c.mesh);
    DrawablePtr d = drawableOn(c.mesh);
    // Dirty, so the deformation update also runs on each of these meshes before the draw.
    d->setDirty(true);
    list.getDrawables() = {d};
    renderFrame();
    EXPECT_EQ(lit(kCentre), c.drawn);
  }
}

TEST_F(RendererTest, RenderListOrderAndRemoval) {
  // Records calls in order instead of drawing: the mesh name for each render, and the x
  // translation for each setTransform.
  struct Recorder : IRenderer {
    std::vector<std::string> calls;
    void render(const std::shared_ptr<Drawable>& d) override { calls.push_back(d->getMeshName()); }
    void setTransform(const Transform& t) override {
      calls.push_back("transform " + std::to_string(t.getTranslation().x));
    }
    void reservedOperation(std::uint32_t) override {}
  };
  auto recorder = std::make_shared<Recorder>();
  RenderList scene;
  // Without a renderer, render does nothing; the recorder is attached only afterwards, so its list
  // starts empty.
  scene.render();  // no renderer: nothing
  scene.setRenderer(recorder);
  scene.getTransform().setTranslation(Vector3(2, 0, 0));
  scene.render();
  // An empty list still sends the global transform once per render; std::to_string prints 2 as
  // 2.000000.
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"transform 2.000000"});

  DrawablePtr a = drawableOn("a"), b = drawableOn("b"), c = drawableOn("c");
  b->setBinding("Hair");
  scene.addDrawables({a, b});
  // addDrawables appends in the order given and keeps duplicates, so b is rendered twice.
  scene.addDrawables({c, b});
  recorder->calls.clear();
  scene.render();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"transform 2.000000", "a", "b", "c", "b"}));

  // removeDrawable goes by binding, not by mesh name: no drawable is bound to Nothing, and Hair
  // removes both entries of b.
  scene.removeDrawable("Nothing");
  EXPECT_EQ(scene.getDrawables().size(), 4u);
  scene.removeDrawable("Hair");
  EXPECT_EQ(scene.getDrawables(), (DrawableList{a, c}));
}

TEST_F(RendererTest, ExtensionProbe) {
  EXPECT_TRUE(renderer->hasExtension(RendererGL::kMultitexture));
  EXPECT_TRUE(renderer->hasExtension(RendererGL::kVertexBufferObject));
  EXPECT_NE(renderer->activeTexture(), nullptr);
  EXPECT_NE(renderer->bindBuffer(), nullptr);
  EXPECT_NE(getGLProcAddress("glActiveTextureARB"), nullptr);

  // probeExtensions replaces what the constructor found with the names in the space-separated
  // string. Only the vertex buffer extension is named, so the multitexture entry points become
  // null while the buffer ones stay set.
  renderer->probeExtensions("GL_EXT_foo GL_ARB_vertex_buffer_object GL_EXT_bar");
  EXPECT_FALSE(renderer->hasExtension(RendererGL::kMultitexture));
  EXPECT_TRUE(renderer->hasExtension(RendererGL::kVertexBufferObject));
  EXPECT_EQ(renderer->activeTexture(), nullptr);
  EXPECT_EQ(renderer->clientActiveTexture(), nullptr);
  EXPECT_NE(renderer->getBufferPointerv(), nullptr);

  // An empty string leaves no extension present, and an id the renderer does not know, such as
  // 5000, is reported absent.
  renderer->probeExtensions("");
  EXPECT_FALSE(renderer->hasExtension(RendererGL::kVertexBufferObject));
  EXPECT_EQ(renderer->bindBuffer(), nullptr);
  EXPECT_FALSE(renderer->hasExtension(5000));
}

TEST_F(RendererTest, NoCurrentContextMeansNoExtensions) {
  // The renderer is built with no current context and destroyed at the end of the block, before
  // the context is made current again for TearDown and the later tests.
  testsupport::GLTestContext::releaseCurrent();
  {
    RendererGL detached;  // the extension string is null: treated as empty
    EXPECT_FALSE(detached.hasExtension(RendererGL::kMultitexture));
    EXPECT_FALSE(detached.hasExtension(RendererGL::kVertexBufferObject));
  }
  testsupport::GLTestContext::instance().makeCurrent();
}

TEST_F(RendererTest, DeleteBuffersWithNoBuffersDeletesNothing) {
  auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSARBPROC>(getGLProcAddress("glGenBuffersARB"));
  auto bindBuffer = reinterpret_cast<PFNGLBINDBUFFERARBPROC>(getGLProcAddress("glBindBufferARB"));
  auto isBuffer = reinterpret_cast<PFNGLISBUFFERARBPROC>(getGLProcAddress("glIsBufferARB"));
  GLuint name = 0;
  // A name becomes a buffer object only once it has been bound, so it is bound and then unbound
  // before the check.
  genBuffers(1, &name);
  bindBuffer(GL_ARRAY_BUFFER_ARB, name);
  bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
  ASSERT_TRUE(isBuffer(name));
  renderer->deleteBuffers();  // counter 0: no names at all
  // The buffer made outside the renderer survives, so deleteBuffers touched no name it was not
  // counting.
  EXPECT_TRUE(isBuffer(name));
}

TEST_F(RendererTest, BindTextureOnlyBinds2DTextures) {
  struct Cube : ITexture {
    // Any type but 0, the type a Texture2D reports, is not a 2D texture.
    int textureType() const override { return 1; }
  };
  Cube cube;
  // Neither a texture of another type nor null switches 2D texturing on.
  renderer->bindTexture(&cube);
  renderer->bindTexture(nullptr);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

  Texture2D flat("flat");
  GLuint id = 0;
  glGenTextures(1, &id);
  // setId gives the texture a real GL name so that the binding can be checked.
  flat.setId(id);
  renderer->bindTexture(&flat);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), id);
  // The binding is cleared and the name deleted, so TearDown and the later tests start with
  // texture 0 bound.
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &id);
}

TEST_F(RendererTest, ApplyWorldMatrixMultipliesTheCurrentMatrix) {
  Transform t;
  t.setTranslation(Vector3(1, 2, 3));
  t.updateWorld(Matrix4::identity());
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The current matrix already moves by 10 along x; applyWorldMatrix multiplies rather than loads,
  // so entries 12 to 14 of the column-major matrix, the translation column, become 10 + 1, 2 and
  // 3.
  glTranslatef(10, 0, 0);
  applyWorldMatrix(t);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[12], 11.0f);
  EXPECT_FLOAT_EQ(m[13], 2.0f);
  EXPECT_FLOAT_EQ(m[14], 3.0f);
  // Restores the identity so that later frames are not shifted.
  glLoadIdentity();
}
