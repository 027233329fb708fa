#pragma once
// AxisAngle lives with the other engine value types.
#include "engine/Math.h"
