#pragma once
// Influence calculators: how strongly one FAP moves each vertex of a feature
// point. Every calculator of this system uses a raised-cosine falloff from the
// feature point's control vertex, largest there and zero at the farthest vertex
// of the point's set; the four kinds differ only in how they measure distance.
// Calculators are made by type name through a process-wide registry of makers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace Mirel {

class FDPItem;

class IInfluenceCalculator {
 public:
  explicit IInfluenceCalculator(float coefficient) : coefficient(coefficient) {}
  IInfluenceCalculator(const IInfluenceCalculator&) = delete;
  IInfluenceCalculator& operator=(const IInfluenceCalculator&) = delete;

  // Computes the weights of the item's vertices.
  virtual void calculate(const FDPItem& item) = 0;
  virtual ~IInfluenceCalculator() = default;
  virtual const std::vector<float>& getWeights() const = 0;
  virtual std::string getTypeName() const = 0;
  virtual float getCoefficient() const { return coefficient; }

 protected:
  float coefficient;
};

// Weight of a vertex at distance d from the control vertex, dmax the largest
// distance of the set: coefficient * (cos(d * pi / dmax) + 1).
class RaisedCosInfluence : public IInfluenceCalculator {
 public:
  RaisedCosInfluence(float coefficient, std::uint16_t fapIndex)
      : IInfluenceCalculator(coefficient), fapId(fapIndex) {}

  // One weight per vertex of the item's set that lies inside its mesh, in
  // ascending vertex order, so the k-th weight belongs to the k-th index (the
  // indices past the mesh's end are the largest, so they are the ones left
  // out). No weights when the mesh is not loaded or the control vertex lies
  // outside it. When every distance is 0 each vertex gets the weight of the
  // control vertex, 2 * coefficient.
  void calculate(const FDPItem& item) override;
  const std::vector<float>& getWeights() const override { return weights; }
  virtual float distance(const Grael::Vector3& control, const Grael::Vector3& vertex) const = 0;

  // The FAP these weights belong to, counted from 0 (FAP number - 1).
  std::uint16_t fapId;

 protected:
  std::vector<float> weights;
};

// Euclidean distance.
class RaisedCosInfluenceSph : public RaisedCosInfluence {
 public:
  using RaisedCosInfluence::RaisedCosInfluence;
  std::string getTypeName() const override { return "RaisedCosInfluenceSph"; }
  float distance(const Grael::Vector3& control, const Grael::Vector3& vertex) const override;
};

// Distance along x only.
class RaisedCosInfluenceWaveX : public RaisedCosInfluence {
 public:
  using RaisedCosInfluence::RaisedCosInfluence;
  std::string getTypeName() const override { return "RaisedCosInfluenceWaveX"; }
  float distance(const Grael::Vector3& control, const Grael::Vector3& vertex) const override;
};

// Distance along y only.
class RaisedCosInfluenceWaveY : public RaisedCosInfluence {
 public:
  using RaisedCosInfluence::RaisedCosInfluence;
  std::string getTypeName() const override { return "RaisedCosInfluenceWaveY"; }
  float distance(const Grael::Vector3& control, const Grael::Vector3& vertex) const override;
};

// Distance along z only.
class RaisedCosInfluenceWaveZ : public RaisedCosInfluence {
 public:
  using RaisedCosInfluence::RaisedCosInfluence;
  std::string getTypeName() const override { return "RaisedCosInfluenceWaveZ"; }
  float distance(const Grael::Vector3& control, const Grael::Vector3& vertex) const override;
};

// A named factory of calculators. Constructing a maker registers it under its
// type name (the first maker of a name keeps it); destroying it takes it out
// again. The makers of the four kinds above are built in and always present.
class InfluenceCalculatorMaker {
 public:
  explicit InfluenceCalculatorMaker(const std::string& typeName);
  virtual ~InfluenceCalculatorMaker();
  InfluenceCalculatorMaker(const InfluenceCalculatorMaker&) = delete;
  InfluenceCalculatorMaker& operator=(const InfluenceCalculatorMaker&) = delete;

  // A new calculator of the maker's kind; the caller owns it.
  virtual IInfluenceCalculator* create(float coefficient, std::uint16_t fapIndex) const = 0;

  // A new calculator from the maker registered under exactly that name, or
  // null when there is none. The caller owns the result.
  static IInfluenceCalculator* createCalculator(const std::string& typeName, float coefficient,
                                                std::uint16_t fapIndex);
  // Every registered type name, in ascending order.
  static std::vector<std::string> typeNames();

 private:
  static std::map<std::string, InfluenceCalculatorMaker*>& registry();
  std::string typeName_;
};

class RaisedCosInfluenceSphMaker : public InfluenceCalculatorMaker {
 public:
  RaisedCosInfluenceSphMaker() : InfluenceCalculatorMaker("RaisedCosInfluenceSph") {}
  IInfluenceCalculator* create(float coefficient, std::uint16_t fapIndex) const override;
};

class RaisedCosInfluenceWaveXMaker : public InfluenceCalculatorMaker {
 public:
  RaisedCosInfluenceWaveXMaker() : InfluenceCalculatorMaker("RaisedCosInfluenceWaveX") {}
  IInfluenceCalculator* create(float coefficient, std::uint16_t fapIndex) const override;
};

class RaisedCosInfluenceWaveYMaker : public InfluenceCalculatorMaker {
 public:
  RaisedCosInfluenceWaveYMaker() : InfluenceCalculatorMaker("RaisedCosInfluenceWaveY") {}
  IInfluenceCalculator* create(float coefficient, std::uint16_t fapIndex) const override;
};

class RaisedCosInfluenceWaveZMaker : public InfluenceCalculatorMaker {
 public:
  RaisedCosInfluenceWaveZMaker() : InfluenceCalculatorMaker("RaisedCosInfluenceWaveZ") {}
  IInfluenceCalculator* create(float coefficient, std::uint16_t fapIndex) const override;
};

}  // namespace Mirel
