#pragma once
// The one entry through which mesh files are loaded: picks the loader by the
// file's extension (and for VRML by its first two tokens), records what was
// loaded, unloads again, and manages the binary model batch.

#include <memory>
#include <string>
#include <vector>

#include "engine/IModelLoader.h"
#include "engine/MeshInfo.h"

namespace Grael {
class BinaryModelBatchLoader;
}

namespace ModelFileFactory {

// Loads folder + file (the folder must end with "/" or be empty). A loaded
// batch serves every load; otherwise the extension chooses: "obj", or "wrl" /
// "WRL" with the first tokens "#VRML" and "V1.0" (VRML 1.0) or anything else
// (VRML97). A load that gives drawables is recorded.
Grael::DrawableList loadModel(const std::string& file, const std::string& folder);

// Removes the meshes of the first record of `file` from the mesh manager and
// the record from the list; returns a copy of it (empty when there was none).
MeshInfo unloadModel(const std::string& file);
void unloadAll();

// The first record of the file, or of a drawable with that mesh name; null if
// none. The pointer is valid until the list changes.
MeshInfo* findModel(const std::string& file);
MeshInfo* findModelByMesh(const std::string& meshName);

// The records in the order of loading.
const std::vector<MeshInfo>& loadedModels();

// Why files that are there could not be read in the last loadModel, each as
// "cannot read <file>: <reason>": the model file (a pipe, a device, a folder,
// a loop of links, too large) or a file that it names (a material library).
const std::vector<std::string>& lastReadErrors();

// Replaces the batch loader by a new one and reads folder + file into it.
bool initBatch(const std::string& file, const std::string& folder);
// Deletes the batch loader; what it registered stays registered.
void releaseBatch();
// The batch loader, null when none is held.
Grael::BinaryModelBatchLoader* batchLoader();

// Writes the batch file of every loaded model. False, with no file left
// behind, when the file cannot be written or a drawable's mesh is not registered.
bool saveBatch(const std::string& file);

}  // namespace ModelFileFactory
