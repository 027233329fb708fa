#pragma once
// Drawing of drawables with fixed-function OpenGL and client-side vertex
// arrays, and the render list that makes up the scene.

#include "engine/Drawable.h"
#include "engine/Transform.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Grael {

class DeformableGeometry;
class ITexture;

class IRenderer {
 public:
  virtual void render(const std::shared_ptr<Drawable>& drawable) = 0;
  virtual void setTransform(const Transform& transform) = 0;
  // Not used by the system.
  virtual void reservedOperation(std::uint32_t value) = 0;
  virtual ~IRenderer() = default;
};

using GLProc = void (*)();

// An OpenGL entry point by name (null when the library has none).
GLProc getGLProcAddress(const char* name);

// Multiplies the current OpenGL matrix by the transform's world matrix.
void applyWorldMatrix(const Transform& transform);

class RendererGL : public IRenderer {
 public:
  // Extension numbers of the flags.
  static constexpr std::size_t kMultitexture = 0;
  static constexpr std::size_t kVertexBufferObject = 1;
  static constexpr std::size_t kExtensionFlags = 1024;

  // Needs a current OpenGL context.
  RendererGL();
  RendererGL(const RendererGL&) = delete;
  RendererGL& operator=(const RendererGL&) = delete;
  ~RendererGL() override;

  // Draws one drawable inside the global transform: a dirty drawable first
  // gets its eye rotation (for "LeftEye" and "RightEye" bindings) and its
  // deformation. Leaves the matrix stack and the client arrays as it found them.
  void render(const std::shared_ptr<Drawable>& drawable) override;
  void setTransform(const Transform& transform) override;
  void reservedOperation(std::uint32_t value) override;

  // Probes the extension string (a missing one counts as empty) and fetches
  // the multitexture and vertex buffer entry points of what is there.
  void initExtensions();
  // The same probe over a given extension string.
  void probeExtensions(const std::string& extensions);
  void bindTexture(const ITexture* texture);
  // Draws the deformed vertices of a mesh as triangles. Normal and texture
  // coordinate arrays are used only when they cover every vertex; a mesh with
  // no vertices or indices, or with an index past its vertices, is not drawn.
  void drawGeometry(const DeformableGeometry& mesh);
  void deleteBuffers();

  bool hasExtension(std::size_t number) const {
    return number < kExtensionFlags && extensionFlags_[number] != 0;
  }
  const Transform& getTransform() const { return global_; }
  PFNGLACTIVETEXTUREARBPROC activeTexture() const { return glActiveTextureARB_; }
  PFNGLCLIENTACTIVETEXTUREARBPROC clientActiveTexture() const { return glClientActiveTextureARB_; }
  PFNGLBINDBUFFERARBPROC bindBuffer() const { return glBindBufferARB_; }
  PFNGLGETBUFFERPOINTERVARBPROC getBufferPointerv() const { return glGetBufferPointervARB_; }

 private:
  std::uint32_t bufferCount_ = 0;
  PFNGLACTIVETEXTUREARBPROC glActiveTextureARB_ = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB_ = nullptr;
  PFNGLBINDBUFFERARBPROC glBindBufferARB_ = nullptr;
  PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB_ = nullptr;
  PFNGLGENBUFFERSARBPROC glGenBuffersARB_ = nullptr;
  PFNGLISBUFFERARBPROC glIsBufferARB_ = nullptr;
  PFNGLBUFFERDATAARBPROC glBufferDataARB_ = nullptr;
  PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB_ = nullptr;
  PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB_ = nullptr;
  PFNGLMAPBUFFERARBPROC glMapBufferARB_ = nullptr;
  PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB_ = nullptr;
  PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB_ = nullptr;
  PFNGLGETBUFFERPOINTERVARBPROC glGetBufferPointervARB_ = nullptr;
  std::array<unsigned char, kExtensionFlags> extensionFlags_{};
  Transform global_;
};

}  // namespace Grael

// The scene: a global transform, the drawables in drawing order and the
// renderer that draws them.
class RenderList {
 public:
  RenderList() = default;

  void setRenderer(const std::shared_ptr<Grael::IRenderer>& renderer) { renderer_ = renderer; }
  const std::shared_ptr<Grael::IRenderer>& getRenderer() const { return renderer_; }
  // Appends the drawables (shared, in order).
  void addDrawables(const Grael::DrawableList& drawables);
  // Hands the global transform to the renderer, then renders each drawable in
  // order; nothing without a renderer.
  void render();
  // Removes every entry that shares the first drawable bound to `name`.
  void removeDrawable(const std::string& name);

  Grael::Transform& getTransform() { return global_; }
  const Grael::Transform& getTransform() const { return global_; }
  Grael::DrawableList& getDrawables() { return drawables_; }
  const Grael::DrawableList& getDrawables() const { return drawables_; }

 private:
  Grael::Transform global_;
  Grael::DrawableList drawables_;
  std::shared_ptr<Grael::IRenderer> renderer_;
};

namespace Grael {
using ::RenderList;
}
