// Mesh files that never end (a FIFO without a writer, an endless device, a
// folder) give no model, at once: the face that names them is not held up.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/BinaryIO.h"
#include "engine/ModelFileFactory.h"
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
