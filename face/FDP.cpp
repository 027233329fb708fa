/*
 * Holds the feature points of a face definition and the influence calculators each point owns.
 * Items and calculators are kept in unique_ptr vectors, so erasing or resetting an entry deletes
 * its object.
 */
#include "face/FDP.h"

#include <algorithm>
#include <cmath>

namespace Mirel {

FDPItem::FDPItem(const std::string& name) : name(name) {}

FDPItem::~FDPItem() { clearInfluences(); }

void FDPItem::clearInfluences() {
  for (auto& calculator : influences) calculator.reset();
  influences.clear();
}

bool FDPItem::removeInfluence(const std::string& typeName, float coefficient, std::uint16_t fapNumber) {
  for (auto it = influences.begin(); it != influences.end(); ++it) {
    const auto* raised = dynamic_cast<const RaisedCosInfluence*>(it->get());
    // Counted in int, so the index 65535 is FAP 65536 and never FAP 0.
    if (!raised || static_cast<int>(raised->fapId) + 1 != fapNumber) continue;
    // A coefficient of 0.5 matches a stored 0.500005, but not one of 0.5001.
    if (!(std::fabs((*it)->getCoefficient() - coefficient) < 0.00001f)) continue;
    if ((*it)->getTypeName() != typeName) continue;
    // Only the first match is erased; any later duplicate stays.
    influences.erase(it);
    return true;
  }
  return false;
}

void FDPItem::setInfluence(std::uint32_t position, const std::string& typeName, float coefficient,
                           std::uint16_t fapIndex) {
  std::unique_ptr<IInfluenceCalculator> calculator(
      InfluenceCalculatorMaker::createCalculator(typeName, coefficient, fapIndex));
  // An unregistered type leaves the list untouched, including the calculator already at that
  // position.
  if (!calculator) return;
  // The calculator runs on this item before it is stored.
  calculator->calculate(*this);
  if (position < influences.size()) {
    influences[position] = std::move(calculator);
  } else {
    // A position past the end does not leave a gap: with two calculators, position 5 is stored at
    // index 2.
    influences.push_back(std::move(calculator));
  }
}

FDP::FDP() = default;

FDP::~FDP() { clearItems(); }

FDPItem* FDP::findItem(const std::string& itemName, const std::string& meshName) const {
  for (const auto& item : items) {
    // The scan is linear over every item and stops at the first match.
    if (item->name == itemName && item->affects == meshName) return item.get();
  }
  return nullptr;
}

void FDP::removeItems(const std::string& meshName) {
  // remove_if keeps the surviving items in order, and erasing the moved-out pointers deletes the
  // removed items.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const std::unique_ptr<FDPItem>& item) { return item->affects == meshName; }),
              items.end());
}

void FDP::clearItems() {
  for (auto& item : items) item.reset();
  items.clear();
}

}  // namespace Mirel
