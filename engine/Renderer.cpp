/*
 * Draws drawables with fixed-function OpenGL. RendererGL looks up each drawable's mesh and texture
 * by name in the singleton managers, builds the matrix stack and draws indexed triangles from
 * client-side arrays. At construction it reads the extension string and fetches the ARB
 * multitexture and vertex-buffer entry points through glXGetProcAddressARB. RenderList holds
 * shared drawables, hands its own global transform to the renderer and renders the drawables in
 * insertion order.
 */
#include "engine/Renderer.h"

#include "engine/MeshManager.h"
#include "engine/Texture.h"
#include "engine/TextureManager.h"

#include <GL/glx.h>

#include <algorithm>

namespace Grael {
namespace {

// FAP positions of the eyeball turns: yaw and pitch of the left and right eye
// (FAPs 23 to 26).
constexpr std::size_t kLeftEyeYaw = 22;
// Zero-based positions, so FAP 24 sits at index 23.
constexpr std::size_t kRightEyeYaw = 23;
constexpr std::size_t kLeftEyePitch = 24;
constexpr std::size_t kRightEyePitch = 25;

template <typename Proc>
void fetch(Proc& proc, const char* name) {
  // Casts the untyped address to the member's own pointer type, so one template serves every entry
  // point. The result is not checked here; deleteBuffers checks its pointers before use.
  proc = reinterpret_cast<Proc>(getGLProcAddress(name));
}

}  // namespace

GLProc getGLProcAddress(const char* name) {
  return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

void applyWorldMatrix(const Transform& transform) { glMultMatrixf(transform.getWorldMatrix().data()); }

RendererGL::RendererGL() { initExtensions(); }

RendererGL::~RendererGL() { deleteBuffers(); }

void RendererGL::initExtensions() {
  const GLubyte* text = glGetString(GL_EXTENSIONS);
  // A null extension string is treated as empty, so every flag stays 0 and every pointer stays
  // null.
  probeExtensions(text ? reinterpret_cast<const char*>(text) : "");
}

void RendererGL::probeExtensions(const std::string& extensions) {
  // Everything is reset first, so probing again with a string that lacks an extension leaves no
  // stale pointer or flag.
  glActiveTextureARB_ = nullptr;
  glClientActiveTextureARB_ = nullptr;
  glBindBufferARB_ = nullptr;
  glDeleteBuffersARB_ = nullptr;
  glGenBuffersARB_ = nullptr;
  glIsBufferARB_ = nullptr;
  glBufferDataARB_ = nullptr;
  glBufferSubDataARB_ = nullptr;
  glGetBufferSubDataARB_ = nullptr;
  glMapBufferARB_ = nullptr;
  glUnmapBufferARB_ = nullptr;
  glGetBufferParameterivARB_ = nullptr;
  glGetBufferPointervARB_ = nullptr;
  extensionFlags_.fill(0);

  if (extensions.find("GL_ARB_multitexture") != std::string::npos) {
    extensionFlags_[kMultitexture] = 1;
    fetch(glActiveTextureARB_, "glActiveTextureARB");
    fetch(glClientActiveTextureARB_, "glClientActiveTextureARB");
  }
  if (extensions.find("GL_ARB_vertex_buffer_object") != std::string::npos) {
    extensionFlags_[kVertexBufferObject] = 1;
    fetch(glBindBufferARB_, "glBindBufferARB");
    fetch(glDeleteBuffersARB_, "glDeleteBuffersARB");
    fetch(glGenBuffersARB_, "glGenBuffersARB");
    fetch(glIsBufferARB_, "glIsBufferARB");
    fetch(glBufferDataARB_, "glBufferDataARB");
    fetch(glBufferSubDataARB_, "glBufferSubDataARB");
    fetch(glGetBufferSubDataARB_, "glGetBufferSubDataARB");
    fetch(glMapBufferARB_, "glMapBufferARB");
    fetch(glUnmapBufferARB_, "glUnmapBufferARB");
    fetch(glGetBufferParameterivARB_, "glGetBufferParameterivARB");
    fetch(glGetBufferPointervARB_, "glGetBufferPointervARB");
  }
}

void RendererGL::setTransform(const Transform& transform) { global_ = transform; }

void RendererGL::reservedOperation(std::uint32_t) {}

void RendererGL::bindTexture(const ITexture* texture) {
  // Only 2D textures are bound: the type tag is checked before the dynamic_cast, and a failed cast
  // also does nothing. GL_TEXTURE_2D stays enabled after the call.
  if (!texture || texture->textureType() != Texture2D::kType2D) return;
  const Texture2D* texture2D = dynamic_cast<const Texture2D*>(texture);
  if (!texture2D) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture2D->getId());
}

void RendererGL::deleteBuffers() {
  // Without the extension or either entry point, destruction deletes nothing.
  if (!hasExtension(kVertexBufferObject) || !glIsBufferARB_ || !glDeleteBuffersARB_) return;
  // Names 1 .. bufferCount - 1; none at all while the count is 0.
  for (GLuint n = 1; n < bufferCount_; ++n)
    if (glIsBufferARB_(n)) glDeleteBuffersARB_(1, &n);
}

void RendererGL::drawGeometry(const DeformableGeometry& mesh) {
  const std::vector<Vector3>& vertices = mesh.getDeformedVertices();
  const std::vector<std::uint16_t>& indices = mesh.getIndices();
  if (vertices.empty() || indices.empty()) return;
  // Every index must name a vertex: with 4 vertices, an index of 4 skips the whole mesh rather
  // than reading past the array.
  const std::uint16_t highest = *std::max_element(indices.begin(), indices.end());
  if (highest >= vertices.size()) return;

  const std::vector<Vector3>& normals = mesh.getNormals();
  const std::vector<Vector2>& texCoords = mesh.getTexCoords();
  // A shorter array is left off rather than read past: 8 vertices with 6 normals draw without a
  // normal array.
  const bool withNormals = normals.size() >= vertices.size();
  const bool withTexCoords = texCoords.size() >= vertices.size();

  glVertexPointer(3, GL_FLOAT, 0, vertices.data());
  if (withNormals) {
    glNormalPointer(GL_FLOAT, 0, normals.data());
    glEnableClientState(GL_NORMAL_ARRAY);
  }
  if (withTexCoords) {
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  // GL_UNSIGNED_SHORT matches the uint16_t indices. The arrays are client memory that GL reads
  // during this call.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, indices.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  if (withNormals) glDisableClientState(GL_NORMAL_ARRAY);
  if (withTexCoords) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void RendererGL::render(const std::shared_ptr<Drawable>& drawable) {
  if (!drawable) return;
  DeformableGeometry* mesh = MeshManager::getInstance()->getMesh(drawable->getMeshName());
  if (!mesh) return;

  // Pushed so that the transforms below affect only this drawable; the pop at the end restores the
  // stack.
  glPushMatrix();
  // The order is the renderer's global transform, then the eye turn, then the drawable's world
  // matrix.
  glMultMatrixf(global_.getLocalMatrix().data());
  // The eye's FAP values are read before updateFromFaps runs, and only while the drawable is
  // dirty.
  if (drawable->isDirty()) {
    const std::string& binding = drawable->getBinding();
    const bool left = binding == "LeftEye";
    if (left || binding == "RightEye") {
      const Vector3& p = drawable->getPivot();
      // These act on a vertex in reverse order: it is shifted by the pivot, pitched about x, yawed
      // about y, then shifted by minus the pivot. glRotatef takes the FAP values as degrees.
      glTranslatef(-p.x, -p.y, -p.z);
      glRotatef(drawable->getFapValue(left ? kLeftEyeYaw : kRightEyeYaw), 0, 1, 0);
      glRotatef(drawable->getFapValue(left ? kLeftEyePitch : kRightEyePitch), 1, 0, 0);
      glTranslatef(p.x, p.y, p.z);
    }
    drawable->updateFromFaps();
  }
  glMultMatrixf(drawable->getTransform().getWorldMatrix().data());
  // A missing texture only skips the bind; the unbind after drawing leaves texture 0 bound for the
  // next drawable either way.
  if (drawable->isTextured())
    if (ITexture* texture = TextureManager::getInstance()->getTexture(drawable->getTexName(0)))
      bindTexture(texture);
  drawGeometry(*mesh);
  glBindTexture(GL_TEXTURE_2D, 0);
  glPopMatrix();
}

}  // namespace Grael

// Appends copies of the shared pointers, so the same drawable may appear more than once.
void RenderList::addDrawables(const Grael::DrawableList& drawables) {
  drawables_.insert(drawables_.end(), drawables.begin(), drawables.end());
}

// Does nothing without a renderer. The list's global transform is set before each pass and applies
// to every drawable in it.
void RenderList::render() {
  if (!renderer_) return;
  renderer_->setTransform(global_);
  for (const Grael::DrawablePtr& d : drawables_) renderer_->render(d);
}

void RenderList::removeDrawable(const std::string& name) {
  // Finds the first drawable bound to name, then erases every entry pointing to that same
  // drawable; other drawables with the same binding stay.
  auto first = std::find_if(drawables_.begin(), drawables_.end(),
                            [&](const Grael::DrawablePtr& d) { return d && d->getBinding() == name; });
  if (first == drawables_.end()) return;
  const Grael::DrawablePtr target = *first;
  drawables_.erase(std::remove(drawables_.begin(), drawables_.end(), target), drawables_.end());
}
