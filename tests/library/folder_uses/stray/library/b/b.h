// A folder that uses a.
#pragma once
#include "library/a/a.h"
