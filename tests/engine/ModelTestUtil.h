#pragma once
// Shared by the model-file tests: fixture files in a temporary folder and a
// clean mesh manager, texture manager and model list around every test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/BinaryModelBatchLoader.h"
#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/MeshManager.h"
#include "engine/ModelFileFactory.h"
#include "engine/TextureManager.h"
#include "support/GLTestContext.h"
#include "support/ImageFiles.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

namespace modeltest {

inline void clearAll() { testsupport::resetEngine(); }

// A 2 x 2, 24-bit TGA image.
inline std::string smallTga() { return testsupport::tgaFile(2, 2, 24, std::string(12, '\x40')); }

class ModelTest : public testsupport::GLTest {
 protected:
  void SetUp() override {
    testsupport::GLTest::SetUp();
    clearAll();
    folder = dir.path().string() + "/";
  }
  void TearDown() override { clearAll(); }

  void write(const std::string& name, const std::string& content) {
    testsupport::writeFile(dir.file(name), content);
  }
  static Grael::DeformableGeometry* mesh(const std::string& name) {
    return Grael::MeshManager::getInstance()->getMesh(name);
  }
  static bool hasTexture(const std::string& name) {
    return Grael::TextureManager::getInstance()->getTexture(name) != nullptr;
  }
  static std::vector<std::string> meshNames(const Grael::DrawableList& list) {
    std::vector<std::string> names;
    for (const auto& d : list) names.push_back(d->getMeshName());
    return names;
  }

  testsupport::TempDir dir;
  std::string folder;
};

}  // namespace modeltest
