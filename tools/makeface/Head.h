#pragma once
// The sample head: a stylised human head built from profile curves, face
// features shaped over them, and the parts that sit in and on it (eyeballs,
// teeth, ears, hair). Every pose of the face is built from the same topology:
// a pose only moves vertices.

#include <array>
#include <string>
#include <vector>

#include "Mesh.h"
#include "Vec.h"

namespace makeface {

// Vertex positions of every part of a pose, in rest order.
using Positions = std::vector<std::vector<V3>>;

// What a keyframe changes, relative to the neutral face. Lengths are in model
// units (about a millimetre), angles in degrees. Index 0 of a pair is the
// face's left (+x), index 1 its right.
struct Pose {
  double jaw = 0;                      // opening of the jaw about its hinge
  std::array<double, 2> lidUpper{1, 1};  // upper lid opening, 1 = neutral, 0 = on the eye line
  std::array<double, 2> lidLower{1, 1};  // lower lid opening
  double gazeYaw = 0;                  // eyeballs: positive turns them to the face's left
  double gazePitch = 0;                // positive turns them down
  double cornerUp = 0, cornerOut = 0, cornerBack = 0;  // mouth corners
  double round = 0;                    // lip rounding, 0 to 1: corners drawn in
  double lipForward = 0;               // lips pushed forward
  double upperLipUp = 0;               // upper lip raised
  double lowerLipUp = 0, lowerLipBack = 0;
  double browInner = 0, browMid = 0, browOuter = 0;  // brows raised
  double browSqueeze = 0;              // brows drawn together
  double cheekUp = 0;
  double noseUp = 0;                   // nose wrinkled up
};

// Indices of the drawables in the rest pose, in drawing order.
enum Part {
  kSkin = 0,
  kHair,
  kEars,
  kUpperTeeth,
  kLowerTeeth,
  kLeftEyeWhite,
  kLeftIris,
  kLeftPupil,
  kRightEyeWhite,
  kRightIris,
  kRightPupil,
  kPartCount
};

// What kind of skin vertex: part of the head grid, the inner edge of an eyelid,
// or the inside of the lips and mouth.
enum SkinKind { kGrid = 0, kLidStrip, kMouthLoop };

struct SkinVertex {
  SkinKind kind = kGrid;
  int row = -1, col = -1;  // grid position (grid vertices)
  int eye = -1;            // 0 left, 1 right: vertex of that eye's opening region
  int lidSide = 0;         // +1 upper lid side of the eye line, -1 lower, 0 both (shared)
  int mouthSide = 0;       // +1 upper lip side of the mouth line, -1 lower, 0 shared
  int rim = -1;            // strips and loops: the rim vertex they hang from
  int level = 0;           // mouth loop: 1.. from the upper rim, -1.. from the lower rim
  bool lipInside = false;  // mouth loop: inside of a lip, coloured as its edge
};

class Head {
 public:
  Head();

  // The drawables of the neutral face, in rest order.
  const std::vector<Mesh>& rest() const { return rest_; }
  // The vertices of every drawable in a pose; a vertex the pose does not move
  // is exactly its rest position.
  Positions positions(const Pose& pose) const;

  // What the face definition needs to know of the skin.
  const std::vector<SkinVertex>& skinVertices() const { return skinInfo_; }
  int gridIndex(int row, int col) const { return grid_[row][col]; }
  // Rows of the doubled eye and mouth lines: the upper and the lower copy.
  int eyeRowUpper() const { return eyeRow_; }
  int eyeRowLower() const { return eyeRow_ + 1; }
  int mouthRowUpper() const { return mouthRow_; }
  int mouthRowLower() const { return mouthRow_ + 1; }
  // Columns of the eye corners (inner, centre, outer) of the left eye (0) and
  // right eye (1), and of the mouth corners (right, centre, left).
  std::array<int, 3> eyeColumns(int eye) const { return eyeCols_[eye]; }
  std::array<int, 3> mouthColumns() const { return mouthCols_; }
  V3 eyeCentre(int eye) const { return eyeCentre_[eye]; }
  // Mouth line height at x; heights of the red of the upper and the lower lip
  // above and below it.
  double mouthLine(double x) const;
  double upperLipHeight(double x) const;
  double lowerLipHeight(double x) const;
  double mouthHalfWidth() const { return mouthHalf_; }
  // How far the eye's opening is open at x (1 at its centre, 0 at the corners),
  // and the neutral lid heights above and below the eye line there.
  double eyeShape(int eye, double x, double* s = nullptr) const;
  double upperLidAt(int eye, double x) const;
  double lowerLidAt(int eye, double x) const;
  // Height of the hairline at an angle around the head (degrees from the front).
  static double hairline(double degrees);
  // Vertex of the lower-teeth mesh that marks the jaw hinge (drawn by no polygon).
  int lowerTeethHinge() const { return lowerTeethHinge_; }
  // Ear vertices: first and one past the last vertex of the left (0) and right (1) ear.
  std::array<int, 2> earRange(int ear) const { return earRange_[ear]; }
  // Ear vertices at the top and at the back of each ear's rim.
  int earTop(int ear) const { return earTop_[ear]; }
  int earBack(int ear) const { return earBack_[ear]; }
  // Pupil centre vertex (index in the pupil mesh).
  int pupilCentre() const { return 0; }

  static constexpr double kEyeRadius = 14.0;
  static const V3 kJawHinge;

 private:
  struct Row {
    double t;       // profile parameter
    int copy;       // 0 plain, +1 upper copy, -1 lower copy of a doubled row
  };

  V3 base(double theta, double t) const;
  double features(double x, double y) const;
  // Skin grid vertex in a pose (lids and mouth line only).
  V3 gridPoint(int r, int c, const Pose& pose) const;
  std::vector<V3> skinPositions(const Pose& pose) const;
  void applyFields(std::vector<V3>& p, const Pose& pose) const;
  double jawWeight(const V3& p) const;

  void buildSkinTopology();
  struct EarInfo {
    std::array<std::array<int, 2>, 2> range;
    std::array<int, 2> top, back;
  };
  // The rest drawables; what the face definition needs of the ears and the
  // lower teeth is put into `ears` and `lowerTeethHinge`.
  std::vector<Mesh> makeParts(EarInfo& ears, int& lowerTeethHinge) const;
  Mesh makeSkin(const std::vector<V3>& positions) const;
  Mesh makeHair() const;
  Mesh makeEars(EarInfo& info) const;
  Mesh makeTeeth(bool upper, int* hinge = nullptr) const;
  std::array<Mesh, 3> makeEye(int eye) const;

  int columns_ = 0;
  std::vector<double> theta_;
  std::vector<Row> rows_;
  int eyeRow_ = 0, mouthRow_ = 0;
  std::array<std::array<int, 3>, 2> eyeCols_{};
  std::array<int, 3> mouthCols_{};
  std::array<double, 2> eyeX_{};                 // centre x of each eye opening
  std::array<std::array<double, 2>, 2> eyeHalf_{};  // inner and outer half widths
  double mouthHalf_ = 0;                         // x of the left mouth corner
  std::array<V3, 2> eyeCentre_{};
  std::vector<std::vector<int>> grid_;
  std::vector<SkinVertex> skinInfo_;
  std::vector<std::vector<int>> skinFaces_;
  std::vector<UV> skinUV_;
  std::vector<V3> skinRest_;
  int lowerTeethHinge_ = -1;
  std::array<std::array<int, 2>, 2> earRange_{};
  std::array<int, 2> earTop_{}, earBack_{};
  std::vector<Mesh> rest_;
};

}  // namespace makeface
