#pragma once
// Matrix4 lives with the other engine value types.
#include "engine/Math.h"
