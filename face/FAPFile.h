#pragma once
// The FAP stream of an MPEG-4 FAP text file, read whole into memory and
// stepped frame by frame; and the helpers that convert FAP values between FAP
// units and model units and write FAP data back out.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "face/FapStream.h"

namespace Mirel {

// The largest frame count a file may announce: more than two hours at 30
// frames a second. A larger count is refused rather than allocated.
constexpr std::uint32_t kMaxFapFrames = 1u << 18;
// The largest FAP file the player reads (platform/DataFile.h): room for
// kMaxFapFrames frames of every FAP.
constexpr std::uint64_t kMaxFapFileBytes = 256u << 20;

// Multiplies each of a frame's 68 values by the unit of its FAP (FAPs 1 and 2
// have none and stay as they are).
void applyFAPU(std::vector<float>& frame, const FAPU& fapu);
// The reverse: divides each value by its unit. A value whose unit is 0 holds
// nothing that could be given back and becomes 0.
void removeFAPU(std::vector<float>& frame, const FAPU& fapu);

class FAPFile : public IFapStream {
 public:
  FAPFile() = default;

  // The current frame is the last one (never true without frames).
  bool isEnd() const override;
  bool isLoaded() const override { return loaded_; }
  // Reads a FAP text file: comment lines ("#" first) may open it; then the
  // header (version, name, frame rate, frame count); then pairs of a mask line
  // (68 integers, non-zero for each FAP given) and a value line (frame number,
  // then the given FAPs: four tokens for FAP 1, six for FAP 2, one for each
  // other). Values are scaled by the units and the lip FAPs mirrored.
  //
  // Refused (false): a header that is missing, cut short or not numeric; a frame
  // rate that truncates outside 1..32767; a frame count below 0 or above
  // kMaxFapFrames; a mask integer or frame number that is not a number; a frame
  // number outside the file's frames; a FAP value that is not finite ("inf",
  // "nan", "1e39") or lies beyond the range of a 32-bit integer. A line that
  // the end of the input cuts short is dropped. Nothing is written anywhere.
  bool open(std::istream& in, const FAPU& fapu) override;
  // Makes the next frame current; past the last one (or without frames) the
  // current values are emptied and the index and records stay.
  void next() override;
  // Frame 0 current; without frames the current values are emptied.
  void rewind() override;
  std::uint32_t getFrameCount() const override { return static_cast<std::uint32_t>(frames_.size()); }
  std::uint32_t getCurrentFrameIndex() const override { return frameIndex_; }

  // The version number of the header (kept, not interpreted).
  float getVersion() const { return version_; }
  // Writes every frame's 68 values, each followed by " ", a frame a line.
  bool dump(const std::string& path) const;

 private:
  void scaleFromFAPU(const FAPU& fapu);
  void mirrorLipFaps();
  void makeCurrent(std::uint32_t index);

  float version_ = 0.0f;
  std::vector<VisemeParams> frameVisemes_;
  std::vector<ExpressionParams> frameExpressions_;
  std::vector<std::vector<float>> frames_;
  std::uint32_t frameIndex_ = 0;
  bool loaded_ = false;
};

// Writes the stream back as a FAP text file, its values divided back into FAP
// units: the header line, then per frame a mask line and a value line numbered
// from 0 (FAPs 1 and 2 as their four and six record integers, as the reader
// takes them). Rewinds and steps the stream to its end. False when the file
// cannot be written.
bool saveFapFile(FAPFile& file, const FAPU& fapu, const std::string& path);

}  // namespace Mirel
