#include "engine/TextureLoader.h"

#include "engine/Texture.h"
#include "engine/TextureFile.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <memory>

namespace Grael {
namespace {

bool endsWith(const std::string& s, const std::string& ending) {
  return s.size() >= ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

TextureLoaderGL::~TextureLoaderGL() {
  for (GLuint id : ids_) glDeleteTextures(1, &id);
  ids_.clear();
}

void TextureLoaderGL::unLoad(ITexture* texture) {
  Texture2D* texture2D = dynamic_cast<Texture2D*>(texture);
  if (!texture2D) return;
  auto it = std::find(ids_.begin(), ids_.end(), texture2D->getId());
  if (it == ids_.end()) return;
  GLuint id = *it;
  glDeleteTextures(1, &id);
  ids_.erase(it);
}

bool TextureLoaderGL::load(const std::string& fileName, ITexture* texture) {
  Texture2D* texture2D = dynamic_cast<Texture2D*>(texture);
  if (!texture2D) return false;
  try {
    std::unique_ptr<ITextureFile> file;
    if (endsWith(fileName, ".bmp")) {
      // The largest texture this OpenGL takes (0, the reader's default,
      // without a current context).
      GLint maxSide = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
      file = std::make_unique<BmpFile>(maxSide);
    } else if (endsWith(fileName, ".tga")) {
      file = std::make_unique<TgaFile>();
    } else {
      return false;
    }
    if (!file->load(fileName)) return false;

    GLenum format;
    switch (file->getBitsPerPixel()) {
      case 8:
        format = GL_ALPHA;
        break;
      case 24:
        format = GL_RGB;
        break;
      case 32:
        format = GL_RGBA;
        break;
      default:
        return false;
    }

    ids_.reserve(ids_.size() + 1);  // so that recording the id cannot fail
    GLuint id = 0;
    glGenTextures(1, &id);
    // No id means no current context: nothing was made.
    if (id == 0) return false;
    texture2D->setId(id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, file->getWidth(), file->getHeight(), format,
                      GL_UNSIGNED_BYTE, file->getData());
    ids_.push_back(id);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Grael
