#pragma once
// The FAP animations of the sample content, in the MPEG-4 FAP text format.

#include <set>
#include <string>

namespace makeface {

// A few seconds of a joyful face: lip corners, cheeks, lids and brows, and a
// small nod.
std::string joyFap();
// One frame per viseme record 0 to 14, then one per expression record 1 to 6.
std::string recordsFap();
// Each FAP of `faps` in turn, up and back, then the eye and the head turns.
std::string sweepFap(const std::set<int>& faps);

}  // namespace makeface
