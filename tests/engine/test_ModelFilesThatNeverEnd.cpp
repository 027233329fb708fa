// Mesh files that never end (a FIFO without a writer, an endless device, a
// folder) give no model, at once: the face that names them is not held up.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/BinaryIO.h"
#include "engine/ModelFileFactory.h"
#include "engine/OBJLoader.h"
#include "engine/VRML1Loader.h"
#include "engine/VRML97Loader.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

TEST(ModelFilesThatNeverEnd, GiveNoModelAtOnce) {
  testsupport::TempDir dir;
  std::vector<testsupport::EndlessFile> files;
  for (const char* extension : {"wrl", "obj"}) {
    for (const testsupport::EndlessFile& f : testsupport::endlessFiles(dir.path().string(), extension)) {
      // The loaders choose by extension: the same files under mesh names.
      if (f.path == "/dev/zero") continue;
      const std::string mesh = f.path + "." + extension;
      std::filesystem::rename(f.path, mesh);
      files.push_back({f.what, mesh, f.kind});
    }
  }
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.wrl"));
  files.push_back({"a link to /dev/zero", dir.file("zero.wrl"), "character device"});
  for (const testsupport::EndlessFile& f : files) {
    SCOPED_TRACE(f.what + " as " + f.path);
    const std::filesystem::path path(f.path);
    Grael::DrawableList drawables;
    ASSERT_TRUE(testsupport::returnsInTime(
        [&] { drawables = ModelFileFactory::loadModel(path.filename().string(), dir.path().string() + "/"); },
        testsupport::fifosOf(files)));
    EXPECT_TRUE(drawables.empty());
    EXPECT_FALSE(Grael::binio::openForReading(f.path));
  }
  ModelFileFactory::unloadAll();
}

// Each loader, and the factory in front of them, says why a mesh file that is
// there cannot be read: the file's name and what it is (a pipe, a device, a
// folder, a loop of links, a file larger than a model may be). So does the OBJ
// loader for a material library it cannot read; the mesh still loads.
TEST(ModelFilesThatNeverEnd, TheLoadersSayWhyAFileCannotBeRead) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string() + "/";
  std::vector<testsupport::EndlessFile> files;
  for (const testsupport::EndlessFile& f : testsupport::endlessFiles(folder, "mesh")) {
    if (f.path == "/dev/zero") continue;  // its link below has a mesh name
    std::filesystem::rename(f.path, f.path + ".wrl");
    files.push_back({f.what, f.path + ".wrl", f.kind});
  }
  std::filesystem::create_symlink("/dev/zero", folder + "zero.wrl");
  files.push_back({"a link to /dev/zero", folder + "zero.wrl", "character device"});
  std::filesystem::create_symlink("loop.wrl", folder + "loop.wrl");
  files.push_back({"a loop of links", folder + "loop.wrl", "Too many levels of symbolic links"});
  testsupport::writeSparseFile(folder + "big.wrl", "#VRML V2.0 utf8\n", 2ull << 30);
  files.push_back({"a 2 GB file", folder + "big.wrl", "more than the " + std::to_string(Grael::kMaxModelFileBytes)});

  const auto expectReason = [](const std::vector<std::string>& errors, const testsupport::EndlessFile& f) {
    ASSERT_EQ(1u, errors.size()) << testing::PrintToString(errors);
    EXPECT_EQ(0u, errors[0].rfind("cannot read " + f.path + ": ", 0)) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find(f.kind)) << errors[0];
  };
  for (const testsupport::EndlessFile& f : files) {
    SCOPED_TRACE(f.what);
    const std::string name = std::filesystem::path(f.path).filename().string();
    const std::unique_ptr<Grael::IModelLoader> loaders[] = {std::make_unique<Grael::OBJLoader>(),
                                                            std::make_unique<Grael::VRML97Loader>(),
                                                            std::make_unique<Grael::VRML1Loader>()};
    for (const auto& loader : loaders) {
      Grael::DrawableList drawables;
      ASSERT_TRUE(testsupport::returnsInTime([&] { drawables = loader->loadModel(name, folder); },
                                             testsupport::fifosOf(files)));
      EXPECT_TRUE(drawables.empty());
      expectReason(loader->readErrors(), f);
    }
    Grael::DrawableList drawables;
    ASSERT_TRUE(testsupport::returnsInTime([&] { drawables = ModelFileFactory::loadModel(name, folder); },
                                           testsupport::fifosOf(files)));
    EXPECT_TRUE(drawables.empty());
    expectReason(ModelFileFactory::lastReadErrors(), f);
  }

  // A material library that is a FIFO: the mesh loads without it, and the
  // library is named with the reason, once however often the file names it.
  testsupport::writeFile(folder + "skin.obj", "mtllib mesh.pipe.wrl\nmtllib ./mesh.pipe.wrl\nmtllib mesh.pipe.wrl\n"
                                              "g Skin\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  Grael::DrawableList drawables;
  ASSERT_TRUE(testsupport::returnsInTime([&] { drawables = ModelFileFactory::loadModel("skin.obj", folder); },
                                         testsupport::fifosOf(files)));
  EXPECT_EQ(1u, drawables.size());
  expectReason(ModelFileFactory::lastReadErrors(), files[0]);
  // A library that is not there is passed over without a word, as before.
  testsupport::writeFile(folder + "bare.obj", "mtllib none.mtl\ng Bare\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(1u, ModelFileFactory::loadModel("bare.obj", folder).size());
  EXPECT_TRUE(ModelFileFactory::lastReadErrors().empty());
  ModelFileFactory::unloadAll();
}
