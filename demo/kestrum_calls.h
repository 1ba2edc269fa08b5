// The library calls Lumora makes, the command codes it sends and the size of the largest
// enrol blob the library hands back.
#pragma once
#include "library/commands/device_commands.h"
#include "library/link/link.h"
#include "library/protocol/commands.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"

#define LUMORA_ENROLL_BLOB_MAX kEnrollBlobMaxSize
