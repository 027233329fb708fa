#pragma once
// Turns image files into textures.

#include <string>
#include <vector>

namespace Grael {

class ITexture;

class ITextureLoader {
 public:
  // Releases what load made for the texture.
  virtual void unLoad(ITexture* texture) = 0;
  // Reads the file and fills the texture; false when nothing was made.
  virtual bool load(const std::string& fileName, ITexture* texture) = 0;
  virtual ~ITextureLoader() = default;
};

// Makes OpenGL 2D textures with a full mipmap chain from ".bmp" and ".tga"
// files (the ending is compared case-sensitively). Needs a current context.
class TextureLoaderGL : public ITextureLoader {
 public:
  TextureLoaderGL() = default;
  TextureLoaderGL(const TextureLoaderGL&) = delete;
  TextureLoaderGL& operator=(const TextureLoaderGL&) = delete;
  ~TextureLoaderGL() override;

  void unLoad(ITexture* texture) override;
  bool load(const std::string& fileName, ITexture* texture) override;

  // Ids of the OpenGL textures made and not yet released, in creation order.
  const std::vector<unsigned int>& getTextureIds() const { return ids_; }

 private:
  std::vector<unsigned int> ids_;
};

}  // namespace Grael
