#pragma once
// Vector3 lives with the other engine value types.
#include "engine/Math.h"
