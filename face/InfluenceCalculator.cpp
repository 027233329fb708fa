#include "face/InfluenceCalculator.h"

#include <cmath>

#include "engine/MeshManager.h"
#include "face/FDP.h"

namespace Mirel {

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

void RaisedCosInfluence::calculate(const FDPItem& item) {
  weights.clear();
  const Grael::DeformableGeometry* mesh = Grael::MeshManager::getInstance()->getMesh(item.affects);
  if (!mesh) return;
  const std::vector<Grael::Vector3>& vertices = mesh->getVertices();
  if (item.index >= vertices.size()) return;
  const Grael::Vector3 control = vertices[item.index];

  float dmax = 0.0f;
  for (std::uint16_t i : item.indices) {
    // The set is ascending: once one index is past the mesh, so are the rest.
    if (i >= vertices.size()) break;
    const float d = distance(control, vertices[i]);
    weights.push_back(d);
    if (d > dmax) dmax = d;
  }
  for (float& w : weights) {
    // With dmax 0 every distance is 0: the falloff's value at the control
    // vertex, cos(0) + 1, instead of 0 / 0.
    const float ratio = dmax > 0.0f ? static_cast<float>(static_cast<double>(w) * kPi / dmax) : 0.0f;
    const float sum = static_cast<float>(std::cos(static_cast<double>(ratio)) + 1.0);
    w = coefficient * sum;
  }
}

float RaisedCosInfluenceSph::distance(const Grael::Vector3& c, const Grael::Vector3& v) const {
  const float dx = c.x - v.x;
  const float dy = c.y - v.y;
  const float dz = c.z - v.z;
  const float sum = dx * dx + dy * dy + dz * dz;
  return std::sqrt(sum);
}

float RaisedCosInfluenceWaveX::distance(const Grael::Vector3& c, const Grael::Vector3& v) const {
  return std::fabs(c.x - v.x);
}

float RaisedCosInfluenceWaveY::distance(const Grael::Vector3& c, const Grael::Vector3& v) const {
  return std::fabs(c.y - v.y);
}

float RaisedCosInfluenceWaveZ::distance(const Grael::Vector3& c, const Grael::Vector3& v) const {
  return std::fabs(c.z - v.z);
}

std::map<std::string, InfluenceCalculatorMaker*>& InfluenceCalculatorMaker::registry() {
  // Made by the first maker's registration, so it outlives every maker.
  static std::map<std::string, InfluenceCalculatorMaker*> makers;
  return makers;
}

InfluenceCalculatorMaker::InfluenceCalculatorMaker(const std::string& typeName) : typeName_(typeName) {
  registry().emplace(typeName, this);
}

InfluenceCalculatorMaker::~InfluenceCalculatorMaker() {
  auto& makers = registry();
  const auto it = makers.find(typeName_);
  if (it != makers.end() && it->second == this) makers.erase(it);
}

IInfluenceCalculator* InfluenceCalculatorMaker::createCalculator(const std::string& typeName,
                                                                 float coefficient, std::uint16_t fapIndex) {
  const auto& makers = registry();
  const auto it = makers.find(typeName);
  return it == makers.end() ? nullptr : it->second->create(coefficient, fapIndex);
}

std::vector<std::string> InfluenceCalculatorMaker::typeNames() {
  std::vector<std::string> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}

IInfluenceCalculator* RaisedCosInfluenceSphMaker::create(float coefficient, std::uint16_t fapIndex) const {
  return new RaisedCosInfluenceSph(coefficient, fapIndex);
}

IInfluenceCalculator* RaisedCosInfluenceWaveXMaker::create(float coefficient, std::uint16_t fapIndex) const {
  return new RaisedCosInfluenceWaveX(coefficient, fapIndex);
}

IInfluenceCalculator* RaisedCosInfluenceWaveYMaker::create(float coefficient, std::uint16_t fapIndex) const {
  return new RaisedCosInfluenceWaveY(coefficient, fapIndex);
}

IInfluenceCalculator* RaisedCosInfluenceWaveZMaker::create(float coefficient, std::uint16_t fapIndex) const {
  return new RaisedCosInfluenceWaveZ(coefficient, fapIndex);
}

namespace {
// The built-in makers live in this file, beside the lookup, so that every
// program that can look a calculator up also links (and so constructs) them,
// however the library is linked.
RaisedCosInfluenceSphMaker sphMaker;
RaisedCosInfluenceWaveXMaker waveXMaker;
RaisedCosInfluenceWaveYMaker waveYMaker;
RaisedCosInfluenceWaveZMaker waveZMaker;
}  // namespace

}  // namespace Mirel
