#pragma once
// Vector2 lives with the other engine value types.
#include "engine/Math.h"
