/*
 * Helpers for the fuzz targets: a per-process scratch folder, inputs written into it as files, and
 * one input cut at NUL bytes into pieces. Process-wide state (the parser library, a working
 * folder, the SMIL-Agent processor) lives in function statics, so it is built on the first call
 * and kept across inputs. LLVMFuzzerInitialize calls initialize before the first input; it
 * silences diagnostics unless PARLEX_FUZZ_VERBOSE is set.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "platform/MessageBox.h"
#include "platform/Xerces.h"
#include "player/script/ScriptProcessorLoader.h"
#include "tests/support/ProcessState.h"

namespace fuzz {
namespace {

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
 protected:
  // Returning anything but EOF reports success, so writes never put the stream into a failed
  // state.
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

const std::string& folder() {
  // In memory where there is a /dev/shm: the targets write a file per input.
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base)) base = std::filesystem::temp_directory_path();
  return testsupport::processFolder(base, "parlex-fuzz");
}

std::string writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A failed open, write or close aborts, so a target never reads a short or missing file. A zero
  // size skips the write and leaves an empty file.
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
  return writeFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> split(const std::uint8_t* data, std::size_t size, std::size_t parts) {
  std::vector<std::string> out;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  // With parts 3, "a\0b\0c\0d" gives "a", "b" and "c\0d": the last piece keeps any later NUL
  // bytes.
  while (out.size() + 1 < parts) {
    const char* cut = p;
    while (cut != end && *cut != '\0') ++cut;
    out.emplace_back(p, cut);
    // Once the input runs out, p stays at end, so the remaining pieces come out empty.
    p = cut == end ? end : cut + 1;
  }
  out.emplace_back(p, end);
  return out;
}

std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

void useXerces() { static platform::XercesUse xerces; }

void Expect::operator()(bool kept, const char* what) const {
  if (kept) return;
  std::fprintf(stderr, "%s: %s\n", subject_, what);
  std::abort();
}

const std::string& workIn(const std::string& name) {
  // Built on the first call only: later calls return this same path, whatever name they pass.
  static const std::string made = [&] {
    const std::string f = folder() + name;
    std::filesystem::create_directories(f);
    if (chdir(f.c_str()) != 0) std::abort();
    return f;
  }();
  return made;
}

IScriptProcessor& smilProcessor(const char* list) {
  // The loader is read from the first list only and never freed; lists passed in later calls are
  // ignored.
  static ScriptProcessorLoader* loader = [&] {
    auto* l = new ScriptProcessorLoader();
    std::istringstream in(list);
    if (!l->loadFromStream(in) || !l->getScriptProcessor("SMIL-Agent")) std::abort();
    return l;
  }();
  return *loader->getScriptProcessor("SMIL-Agent");
}

void resetEngine() { testsupport::resetEngine(); }

void initialize() {
  const char* verbose = std::getenv("PARLEX_FUZZ_VERBOSE");
  // Any non-empty value other than "0" keeps all messages visible.
  if (verbose && *verbose && std::string(verbose) != "0") return;
  static NullBuffer null;
  std::cerr.rdbuf(&null);
  std::clog.rdbuf(&null);
  platform::setMessageBoxHook([](const std::string&, const std::string&, long) { return 0x0004; /* wxOK */ });
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}
