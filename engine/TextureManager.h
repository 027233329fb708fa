#pragma once
// The process-wide store of textures by name. It owns the textures and its
// texture loader; every operation that loads, unloads or destroys textures
// needs the OpenGL context to be current.

#include <map>
#include <string>

namespace Grael {

class ITexture;
class ITextureLoader;

class TextureManager {
 public:
  // The manager, created with its loader (a TextureLoaderGL) on first use.
  static TextureManager* getInstance();
  // Destroys the manager; the next getInstance makes a new one.
  static void release();

  // The texture held under textureName; else a new texture loaded from
  // fileName and entered under that name; null when the file cannot be loaded.
  ITexture* load(const std::string& fileName, const std::string& textureName);
  ITexture* getTexture(const std::string& textureName) const;
  // Enters a texture under its name and takes it over; a name already held
  // keeps its texture, and then the caller keeps the one given (false).
  bool add(ITexture* texture);
  // Unloads and deletes the texture held under the given texture's name.
  void remove(ITexture* texture);
  void unload(ITexture* texture);
  void unloadByName(const std::string& textureName);
  // Unloads and deletes every texture.
  void destroyAll();

  std::size_t getTextureCount() const { return textures_.size(); }
  ITextureLoader* getLoader() const { return loader_; }

  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

 private:
  TextureManager();
  ~TextureManager();

  std::map<std::string, ITexture*> textures_;
  ITextureLoader* loader_;
};

}  // namespace Grael
