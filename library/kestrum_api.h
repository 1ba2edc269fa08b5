// The library's exported calls, types and result codes are declared in the public
// header; library code reaches it through this file. KESTRUM_API marks an export.
#pragma once

#include <kestrum/kestrum.h>
