#pragma once
// The stream of facial animation parameters (FAPs) every user of FAP values
// sees: the current frame's 68 values and its viseme and expression records as
// public fields, stepped frame by frame. FAP numbers count from 1, value
// positions from 0: position k holds FAP k + 1.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

namespace Mirel {

// Number of FAP values in one frame.
constexpr std::size_t kFapCount = 68;

// The facial animation parameter units of a face, in this order. AU is fixed;
// the other five come from the face definition.
struct FAPU {
  float ES0 = 0.0f;     // eye separation
  float IRISD0 = 0.0f;  // iris diameter
  float ENS0 = 0.0f;    // eye to nose separation
  float MNS0 = 0.0f;    // mouth to nose separation
  float MW0 = 0.0f;     // mouth width
  float AU = 0.00001f;  // angle unit
};

// The record of FAP 1 in a frame.
struct VisemeParams {
  std::int32_t select1 = 0;  // first viseme number
  std::int32_t select2 = 0;  // second viseme number
  std::int32_t blend = 0;    // blend factor, 0 to 63
  std::int32_t def = 0;      // viseme definition flag
};

// The record of FAP 2 in a frame.
struct ExpressionParams {
  std::int32_t select1 = 0;     // first expression number
  std::int32_t intensity1 = 0;  // its intensity, 0 to 63
  std::int32_t select2 = 0;
  std::int32_t intensity2 = 0;
  std::int32_t initFace = 0;
  std::int32_t expressionDef = 0;
};

class IFapStream {
 public:
  IFapStream() = default;
  IFapStream(const IFapStream&) = default;
  IFapStream& operator=(const IFapStream&) = default;

  // The current frame is the last one.
  virtual bool isEnd() const = 0;
  // The last open() succeeded.
  virtual bool isLoaded() const = 0;
  // Replaces the content by an animation read from the input, its values
  // converted into model units by the given units; on success frame 0 is current.
  virtual bool open(std::istream& in, const FAPU& fapu) = 0;
  // Makes the next frame current; past the last frame there is no current
  // frame (current is empty).
  virtual void next() = 0;
  // Makes frame 0 current.
  virtual void rewind() = 0;
  virtual std::uint32_t getFrameCount() const = 0;
  virtual std::uint32_t getCurrentFrameIndex() const = 0;
  virtual ~IFapStream() = default;

  // The values of the current frame, FAP 1 at position 0 to FAP 68 at 67, in
  // model units; positions 0 and 1 are 1.0 when the frame carries a viseme or
  // an expression record. Empty when there is no current frame: users apply a
  // frame only while it is not empty.
  std::vector<float> current;
  VisemeParams viseme;
  ExpressionParams expression;
  std::int16_t fps = 0;
};

// Value at position k of a frame's FAP values, or 0 when the frame does not
// reach that far (a stream past its last frame holds no values).
inline float fapValueOrZero(const std::vector<float>& values, std::size_t k) {
  return k < values.size() ? values[k] : 0.0f;
}

}  // namespace Mirel
