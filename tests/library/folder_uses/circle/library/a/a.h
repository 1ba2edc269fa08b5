// A folder that uses b.
#pragma once
#include "library/b/b.h"
