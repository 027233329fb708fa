#pragma once
// Shared by the fuzz targets: a scratch folder for readers that take file
// names, the split of one input into several files, and the reset of the
// engine's process-wide registries between inputs.
//
// Messages of the readers (the standard error stream, message boxes) are
// silenced so that a run is not slowed down by them; set PARLEX_FUZZ_VERBOSE=1
// to see them when replaying an input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The scratch folder of this process, ending with "/" (created on first use,
// removed at exit).
const std::string& folder();

// Writes the bytes to folder() + name and returns that path.
std::string writeFile(const std::string& name, const std::uint8_t* data, std::size_t size);
std::string writeFile(const std::string& name, const std::string& bytes);

// The input cut at its first `parts - 1` NUL bytes: always `parts` pieces,
// the missing ones empty.
std::vector<std::string> split(const std::uint8_t* data, std::size_t size, std::size_t parts);

// Empties the model list and the batch, the mesh registry and the textures.
void resetEngine();

// Called once by every target before the first input (through
// LLVMFuzzerInitialize in FuzzSupport.cpp).
void initialize();

}  // namespace fuzz
