#pragma once
// Shared by the fuzz targets: a scratch folder for readers that take file
// names, the split of one input into several files, the input as text, the
// XML parser library kept started, the check of a property every input must
// keep, a working folder and the SMIL-Agent processor of a list for the
// script targets, and the reset of the engine's process-wide registries
// between inputs.
//
// Messages of the readers (the standard error stream, message boxes) are
// silenced so that a run is not slowed down by them; set PARLEX_FUZZ_VERBOSE=1
// to see them when replaying an input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IScriptProcessor;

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

// The input as text.
std::string text(const std::uint8_t* data, std::size_t size);

// Starts the XML parser library on the first call; it stays started between
// inputs, as it does in the program.
void useXerces();

// A property every input must keep: a call with `kept` false writes
// "<subject>: <what>" to the standard error and aborts (a finding).
class Expect {
 public:
  explicit Expect(const char* subject) : subject_(subject) {}
  void operator()(bool kept, const char* what) const;

 private:
  const char* subject_;
};

// folder() + name, created and made the working directory on the first call.
const std::string& workIn(const std::string& name);

// The "SMIL-Agent" processor of the script-processor list `list` (the text
// of a list), read on the first call; aborts when the list gives none.
IScriptProcessor& smilProcessor(const char* list);

// Empties the model list and the batch, the mesh registry and the textures.
void resetEngine();

// Called once by every target before the first input (through
// LLVMFuzzerInitialize in FuzzSupport.cpp).
void initialize();

}  // namespace fuzz
