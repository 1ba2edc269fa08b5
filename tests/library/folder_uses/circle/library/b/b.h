// A folder that uses a: the circle.
#pragma once
#include "library/a/a.h"
