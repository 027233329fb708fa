#pragma once
// Textures as the engine hands them around: pointers to ITexture, held by name
// in the TextureManager.

#include "engine/NamedObj.h"

#include <string>

namespace Grael {

// A texture of any kind. Textures are deleted through this interface, so it
// has a virtual destructor.
class ITexture {
 public:
  virtual ~ITexture() = default;
  // The kind of texture: 0 is a 2D texture, the only kind the renderer binds.
  virtual int textureType() const = 0;
};

// A 2D OpenGL texture under a name; its id is 0 until a loader has uploaded
// the image.
class Texture2D : public ITexture, public NamedObj {
 public:
  static constexpr int kType2D = 0;

  explicit Texture2D(const std::string& name) : NamedObj(name) {}

  int textureType() const override { return kType2D; }

  unsigned int getId() const { return id_; }
  void setId(unsigned int id) { id_ = id; }

 private:
  unsigned int id_ = 0;
};

// The name of a texture; false for a null texture or one without a name.
bool textureName(const ITexture* texture, std::string& name);

}  // namespace Grael
