#pragma once
// Base of every named engine object (meshes, textures).

#include <string>

namespace Grael {

class NamedObj {
 public:
  explicit NamedObj(const std::string& name) : name_(name) {}
  NamedObj(const NamedObj&) = default;
  NamedObj& operator=(const NamedObj&) = default;
  virtual ~NamedObj() = default;

  const std::string& getName() const { return name_; }

 private:
  std::string name_;
};

}  // namespace Grael
