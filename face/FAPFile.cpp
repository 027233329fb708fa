#include "face/FAPFile.h"

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>

#include "engine/TokenReader.h"
#include "platform/CNumbers.h"

namespace Mirel {

namespace {

// The unit of a FAP by its number (1 to 68), or null for FAPs 1 and 2.
const float FAPU::*unitOf(int fap) {
  auto in = [fap](int lo, int hi) { return fap >= lo && fap <= hi; };
  if (fap <= 2) return nullptr;
  if (in(3, 5) || in(8, 14) || in(16, 18) || fap == 44 || fap == 46 || in(51, 52) || in(55, 60)) return &FAPU::MNS0;
  if (in(6, 7) || fap == 15 || fap == 43 || fap == 45 || in(53, 54)) return &FAPU::MW0;
  if (in(19, 22) || in(29, 30)) return &FAPU::IRISD0;
  if (in(23, 26) || in(47, 50)) return &FAPU::AU;
  if (in(27, 28) || in(37, 40)) return &FAPU::ES0;
  return &FAPU::ENS0;  // 31 to 36, 41, 42, 61 to 68
}

// One value line, read whole before anything of it is stored.
struct ValueLine {
  std::uint32_t frame = 0;
  bool hasViseme = false;
  bool hasExpression = false;
  VisemeParams viseme;
  ExpressionParams expression;
  std::vector<std::pair<std::size_t, float>> values;
};

enum class Read { Done, End, Failed };

// The next token converted as atoi converts it (a token that is not a number
// gives 0); false at the end of the input.
bool tokenInt(Grael::TokenReader& reader, std::int32_t& out) {
  std::string token;
  if (!reader.token(token)) return false;
  out = platform::parseInt(token);
  return true;
}

// A FAP value as atof reads it (text that is no number gives 0); false for a
// value that is not finite or lies beyond the range of a 32-bit integer. FAP
// values count FAP units: such a value would put the face's vertices at
// infinity, or past what a float holds once scaled and summed over influences.
bool fapValue(const std::string& token, float& out) {
  const float value = platform::parseFloat(token);
  constexpr float kBound = 2147483648.0f;  // 2^31
  if (!(std::fabs(value) < kBound)) {
    // Near the bound the float has rounded: the range is decided on the text.
    const double exact = platform::parseDouble(token);
    if (!std::isfinite(exact) || exact < std::numeric_limits<std::int32_t>::min() ||
        exact > std::numeric_limits<std::int32_t>::max())
      return false;
  }
  out = value;
  return true;
}

// Reads a value line for the FAPs of the mask.
Read readValueLine(Grael::TokenReader& reader, std::istream& in, const std::array<int, kFapCount>& mask,
                   std::size_t frameCount, ValueLine& line) {
  int frame = 0;
  if (!reader.integer(frame)) return in.eof() ? Read::End : Read::Failed;
  if (frame < 0 || static_cast<std::size_t>(frame) >= frameCount) return Read::Failed;
  line.frame = static_cast<std::uint32_t>(frame);
  for (std::size_t k = 0; k < kFapCount; ++k) {
    if (mask[k] == 0) continue;
    if (k == 0) {
      std::int32_t dropped = 0;
      VisemeParams& v = line.viseme;
      if (!tokenInt(reader, v.select1) || !tokenInt(reader, v.select2) || !tokenInt(reader, v.blend) ||
          !tokenInt(reader, dropped)) {
        return Read::End;
      }
      v.def = 0;
      line.hasViseme = true;
    } else if (k == 1) {
      ExpressionParams& e = line.expression;
      if (!tokenInt(reader, e.select1) || !tokenInt(reader, e.intensity1) || !tokenInt(reader, e.select2) ||
          !tokenInt(reader, e.intensity2) || !tokenInt(reader, e.initFace) || !tokenInt(reader, e.expressionDef)) {
        return Read::End;
      }
      line.hasExpression = true;
    } else {
      std::string token;
      if (!reader.token(token)) return Read::End;
      float value = 0.0f;
      if (!fapValue(token, value)) return Read::Failed;
      line.values.emplace_back(k, value);
    }
  }
  return Read::Done;
}

}  // namespace

void applyFAPU(std::vector<float>& frame, const FAPU& fapu) {
  for (std::size_t k = 0; k < frame.size() && k < kFapCount; ++k) {
    if (const auto unit = unitOf(static_cast<int>(k) + 1)) frame[k] *= fapu.*unit;
  }
}

void removeFAPU(std::vector<float>& frame, const FAPU& fapu) {
  for (std::size_t k = 0; k < frame.size() && k < kFapCount; ++k) {
    const auto unit = unitOf(static_cast<int>(k) + 1);
    if (!unit) continue;
    frame[k] = fapu.*unit == 0.0f ? 0.0f : frame[k] / fapu.*unit;
  }
}

bool FAPFile::isEnd() const { return frameIndex_ == getFrameCount() - 1u; }

bool FAPFile::open(std::istream& in, const FAPU& fapu) {
  frames_.clear();
  frameVisemes_.clear();
  frameExpressions_.clear();
  loaded_ = false;
  if (!in) return false;

  // Comment lines may only open the file.
  while (in.peek() == '#') in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');

  Grael::TokenReader reader(in);
  float version = 0.0f;
  std::string name;
  float rate = 0.0f;
  int count = 0;
  if (!reader.number(version) || !reader.token(name) || !reader.number(rate) || !reader.integer(count)) {
    return false;
  }
  // A rate below 1 frame a second (0.5 truncates to 0) would later divide by
  // zero; one past the 16-bit field would wrap.
  std::int64_t framesPerSecond = 0;
  if (!platform::truncateToRange(rate, 1, std::numeric_limits<std::int16_t>::max(), framesPerSecond)) return false;
  if (count < 0 || static_cast<std::uint32_t>(count) > kMaxFapFrames) return false;
  version_ = version;
  const std::size_t frameCount = static_cast<std::size_t>(count);
  frames_.assign(frameCount, std::vector<float>(kFapCount, 0.0f));
  frameVisemes_.assign(frameCount, VisemeParams());
  frameExpressions_.assign(frameCount, ExpressionParams());

  std::array<int, kFapCount> mask{};
  for (;;) {
    bool complete = true;
    for (int& m : mask) {
      if (!reader.integer(m)) {
        complete = false;
        break;
      }
    }
    // The end of the input ends the file (a mask line it cuts short is dropped).
    if (!complete) {
      if (in.eof()) break;
      return false;
    }
    ValueLine line;
    const Read r = readValueLine(reader, in, mask, frameCount, line);
    if (r == Read::Failed) return false;
    if (r == Read::End) break;
    std::vector<float>& frame = frames_[line.frame];
    if (line.hasViseme) {
      frameVisemes_[line.frame] = line.viseme;
      frame[0] = 1.0f;
    }
    if (line.hasExpression) {
      frameExpressions_[line.frame] = line.expression;
      frame[1] = 1.0f;
    }
    for (const auto& v : line.values) frame[v.first] = v.second;
  }

  scaleFromFAPU(fapu);
  mirrorLipFaps();
  fps = static_cast<std::int16_t>(framesPerSecond);
  rewind();
  loaded_ = true;
  return true;
}

void FAPFile::scaleFromFAPU(const FAPU& fapu) {
  for (auto& frame : frames_) applyFAPU(frame, fapu);
}

void FAPFile::mirrorLipFaps() {
  // Inner-lip FAPs 4 to 13 pair with the outer-lip FAPs 51 to 60.
  for (auto& frame : frames_) {
    for (int fap = 4; fap <= 13; ++fap) {
      float& inner = frame[static_cast<std::size_t>(fap - 1)];
      float& outer = frame[static_cast<std::size_t>(fap + 46)];
      if (inner == 0.0f && outer != 0.0f) {
        inner = outer;
      } else if (outer == 0.0f && inner != 0.0f) {
        outer = inner;
      }
    }
  }
}

void FAPFile::makeCurrent(std::uint32_t index) {
  current = frames_[index];
  viseme = frameVisemes_[index];
  expression = frameExpressions_[index];
}

void FAPFile::next() {
  if (!frames_.empty() && frameIndex_ < getFrameCount() - 1u) {
    makeCurrent(++frameIndex_);
  } else {
    current.clear();
  }
}

void FAPFile::rewind() {
  frameIndex_ = 0;
  if (frames_.empty()) {
    current.clear();
  } else {
    makeCurrent(0);
  }
}

bool FAPFile::dump(const std::string& path) const {
  std::ofstream out(path);
  out.imbue(std::locale::classic());
  for (const auto& frame : frames_) {
    for (float v : frame) out << v << " ";
    out << "\n";
  }
  out.close();
  return static_cast<bool>(out);
}

bool saveFapFile(FAPFile& file, const FAPU& fapu, const std::string& path) {
  std::ofstream out(path);
  if (!out) return false;
  out.imbue(std::locale::classic());
  out << file.getVersion() << " Mirel::FapFile " << file.fps << " " << file.getFrameCount() << std::endl;
  file.rewind();
  for (std::uint32_t number = 0; !file.current.empty(); ++number) {
    std::vector<float> values = file.current;
    removeFAPU(values, fapu);
    for (float v : values) out << (v != 0.0f ? "1 " : "0 ");
    out << std::endl;
    out << number << " ";
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (values[k] == 0.0f) continue;
      if (k == 0) {
        const VisemeParams& v = file.viseme;
        out << v.select1 << " " << v.select2 << " " << v.blend << " " << v.def << " ";
      } else if (k == 1) {
        const ExpressionParams& e = file.expression;
        out << e.select1 << " " << e.intensity1 << " " << e.select2 << " " << e.intensity2 << " " << e.initFace
            << " " << e.expressionDef << " ";
      } else {
        out << values[k] << " ";
      }
    }
    out << std::endl;
    file.next();
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace Mirel
