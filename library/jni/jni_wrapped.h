// The library calls the Java natives wrap.
#pragma once
#include "include/kestrum/kestrum.h"
