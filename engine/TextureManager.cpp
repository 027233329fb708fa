/*
 * Keeps one lazily created manager that owns a name-to-texture map and a TextureLoaderGL. Textures
 * enter through load or add and leave through unloadByName or destroyAll, which both have the
 * loader release the GL texture before the object is deleted. Destruction empties the map while
 * the loader still exists, then deletes the loader.
 */
#include "engine/TextureManager.h"

#include "engine/Texture.h"
#include "engine/TextureLoader.h"

namespace Grael {
namespace {

TextureManager* instance = nullptr;

}  // namespace

TextureManager* TextureManager::getInstance() {
  if (!instance) instance = new TextureManager();
  return instance;
}

void TextureManager::release() {
  delete instance;
  instance = nullptr;
}

TextureManager::TextureManager() : loader_(new TextureLoaderGL()) {}

TextureManager::~TextureManager() {
  // destroyAll must run first, because it calls loader_->unLoad for each texture.
  destroyAll();
  delete loader_;
}

ITexture* TextureManager::load(const std::string& fileName, const std::string& textureName) {
  // A name already held returns its texture even when fileName differs, and the file is not read.
  if (ITexture* held = getTexture(textureName)) return held;
  Texture2D* texture = new Texture2D(textureName);
  if (!loader_->load(fileName, texture)) {
    delete texture;
    return nullptr;
  }
  add(texture);
  return texture;
}

ITexture* TextureManager::getTexture(const std::string& textureName) const {
  auto it = textures_.find(textureName);
  return it == textures_.end() ? nullptr : it->second;
}

bool TextureManager::add(ITexture* texture) {
  std::string name;
  if (!textureName(texture, name)) return false;
  // emplace leaves the map unchanged when the name is taken and returns false.
  return textures_.emplace(name, texture).second;
}

void TextureManager::remove(ITexture* texture) {
  std::string name;
  if (textureName(texture, name)) unloadByName(name);
}

void TextureManager::unload(ITexture* texture) { remove(texture); }

void TextureManager::unloadByName(const std::string& textureName) {
  auto it = textures_.find(textureName);
  if (it == textures_.end()) return;
  ITexture* held = it->second;
  // Erased before unloading, so the map never holds a deleted pointer.
  textures_.erase(it);
  loader_->unLoad(held);
  delete held;
}

void TextureManager::destroyAll() {
  for (auto& entry : textures_) {
    loader_->unLoad(entry.second);
    delete entry.second;
  }
  textures_.clear();
}

}  // namespace Grael
