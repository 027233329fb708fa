/*
 * Turns image files into OpenGL 2D textures. The file's ending picks the decoder, the decoded
 * pixels are uploaded with a full mipmap chain, and the new id is stored in the Texture2D and
 * recorded in ids_. Failures return false, and those that carry a message are logged once per file
 * and message. Only ids recorded in ids_ are deleted by unLoad and the destructor.
 */
#include "engine/TextureLoader.h"

#include "engine/Texture.h"
#include "engine/TextureFile.h"
#include "platform/DataFile.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace Grael {
namespace {

bool endsWith(const std::string& s, const std::string& ending) {
  // "wall.tga" matches ".tga", but "WALL.TGA" does not, because the compare is exact; a name
  // shorter than the ending never matches.
  return s.size() >= ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0;
}

// Puts why a texture file gave no texture in the log, once for the same
// failure of the same file.
bool tell(const std::string& fileName, const std::string& error) {
  // An empty error means the reader has already reported the failure, so nothing is logged.
  if (!error.empty() && platform::firstTelling(fileName, error)) std::cerr << "Texture: " << error << std::endl;
  return false;
}

}  // namespace

TextureLoaderGL::~TextureLoaderGL() {
  // Ids removed by unLoad are no longer in ids_, so no texture is deleted twice.
  for (GLuint id : ids_) glDeleteTextures(1, &id);
  ids_.clear();
}

void TextureLoaderGL::unLoad(ITexture* texture) {
  Texture2D* texture2D = dynamic_cast<Texture2D*>(texture);
  if (!texture2D) return;
  // A texture this loader never made, or one it has already unloaded, is left alone.
  auto it = std::find(ids_.begin(), ids_.end(), texture2D->getId());
  if (it == ids_.end()) return;
  GLuint id = *it;
  glDeleteTextures(1, &id);
  ids_.erase(it);
}

bool TextureLoaderGL::load(const std::string& fileName, ITexture* texture) {
  Texture2D* texture2D = dynamic_cast<Texture2D*>(texture);
  // A texture of another kind is refused without logging.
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
      return tell(fileName, "cannot read " + fileName + ": its name ends neither in \".bmp\" nor in \".tga\"");
    }
    if (!file->load(fileName)) return tell(fileName, file->error());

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
    // Reserving beforehand keeps the push_back below from throwing after the texture exists, which
    // would leave a texture that no unLoad could find.
    GLuint id = 0;
    glGenTextures(1, &id);
    // No id means no current context: nothing was made.
    if (id == 0) return tell(fileName, "cannot make a texture of " + fileName + ": no OpenGL context is current");
    texture2D->setId(id);
    // Rows are packed with no padding, so alignment 1 keeps a 2-pixel-wide 24-bit row of 6 bytes
    // from being read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Minifying picks the nearest mipmap level and filters linearly within it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, file->getWidth(), file->getHeight(), format,
                      GL_UNSIGNED_BYTE, file->getData());
    ids_.push_back(id);
    return true;
  } catch (const std::bad_alloc&) {
    return tell(fileName, "cannot read " + fileName + ": there is not enough memory for it");
  } catch (...) {
    return false;
  }
}

}  // namespace Grael
