/*
 * Finds a texture's name by checking whether it is also a NamedObj.
 */
#include "engine/Texture.h"

namespace Grael {

bool textureName(const ITexture* texture, std::string& name) {
  const NamedObj* named = dynamic_cast<const NamedObj*>(texture);
  if (!named) return false;
  name = named->getName();
  return true;
}

}  // namespace Grael
