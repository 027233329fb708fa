#include "FapFiles.h"

#include <cmath>
#include <map>
#include <vector>

#include "Vec.h"

namespace makeface {

namespace {

constexpr int kFaps = 68;

// One frame: FAP number -> value (FAPs 3 to 68), or the text of the viseme
// or expression record for FAPs 1 and 2.
struct Frame {
  std::map<int, long> values;
  std::string viseme, expression;
};

std::string fapFile(const std::string& name, int fps, const std::vector<Frame>& frames) {
  std::string s = "2.1 " + name + " " + std::to_string(fps) + " " + std::to_string(frames.size()) + "\n";
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Frame& fr = frames[f];
    std::string mask, line = std::to_string(f);
    for (int fap = 1; fap <= kFaps; ++fap) {
      bool present = false;
      if (fap == 1 && !fr.viseme.empty()) {
        present = true;
        line += " " + fr.viseme;
      } else if (fap == 2 && !fr.expression.empty()) {
        present = true;
        line += " " + fr.expression;
      } else if (fap > 2 && fr.values.count(fap)) {
        present = true;
        line += " " + std::to_string(fr.values.at(fap));
      }
      mask += std::string(fap > 1 ? " " : "") + (present ? "1" : "0");
    }
    s += mask + "\n" + line + "\n";
  }
  return s;
}

// Smooth rise from 0 to 1 over [a, b] and fall back over [c, d].
double envelope(double t, double a, double b, double c, double d) {
  return smoothstep(a, b, t) * smoothstep(d, c, t);
}

}  // namespace

std::string joyFap() {
  const int fps = 25, count = 80;
  std::vector<Frame> frames(count);
  for (int f = 0; f < count; ++f) {
    const double t = static_cast<double>(f) / fps;
    const double e = envelope(t, 0.1, 0.8, 2.5, 3.1);
    auto v = [&](double peak) { return std::lround(peak * e); };
    Frame& fr = frames[f];
    fr.values[6] = fr.values[7] = v(110);    // lip corners stretched
    fr.values[12] = fr.values[13] = v(190);  // and raised
    fr.values[41] = fr.values[42] = v(160);  // cheeks lifted
    fr.values[21] = fr.values[22] = v(130);  // lower lids up
    fr.values[31] = fr.values[32] = v(70);   // brows raised, the inner ends most
    fr.values[33] = fr.values[34] = v(55);
    fr.values[35] = fr.values[36] = v(35);
    // A small nod: the head dips by three degrees and comes back.
    const double nod = t > 0.9 && t < 2.1 ? std::sin(kPi * (t - 0.9) / 1.2) : 0.0;
    fr.values[48] = std::lround(3000.0 * nod * nod);
  }
  return fapFile("joy", fps, frames);
}

std::string recordsFap() {
  std::vector<Frame> frames;
  for (int v = 0; v <= 14; ++v) {
    Frame fr;
    fr.viseme = std::to_string(v) + " " + std::to_string(v) + " 63 0";
    frames.push_back(fr);
  }
  for (int e = 1; e <= 6; ++e) {
    Frame fr;
    fr.expression = std::to_string(e) + " 63 0 0 0 0";
    frames.push_back(fr);
  }
  return fapFile("records", 4, frames);
}

std::string sweepFap(const std::set<int>& faps) {
  // Peak of each FAP in its own unit: enough to see, within what a face does.
  auto peak = [](int fap) -> long {
    if (fap == 3) return 600;
    if (fap == 4 || fap == 5 || fap == 51 || fap == 52) return -150;   // lips apart
    if ((fap >= 8 && fap <= 11) || (fap >= 55 && fap <= 58)) return -120;
    if (fap == 19 || fap == 20) return 900;                            // lids shut
    if (fap == 21 || fap == 22) return 300;
    if (fap >= 23 && fap <= 26) return 2000000;                        // eyes: 20 degrees
    if (fap >= 48 && fap <= 50) return 12000;                          // head: 12 degrees
    if (fap >= 31 && fap <= 36) return 250;
    return 150;
  };
  std::vector<int> order(faps.begin(), faps.end());
  for (int fap : {23, 24, 25, 26, 48, 49, 50}) order.push_back(fap);
  const int steps = 12;
  std::vector<Frame> frames;
  for (int fap : order)
    for (int k = 0; k < steps; ++k) {
      Frame fr;
      fr.values[fap] = std::lround(peak(fap) * std::sin(kPi * k / steps));
      frames.push_back(fr);
    }
  return fapFile("sweep", 25, frames);
}

}  // namespace makeface
