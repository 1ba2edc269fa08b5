// Dialog 102: its controls with their kinds, template captions and items, and how they sit
// in the group boxes.
#pragma once
#include "platform/dialog/dialog_host.h"

const dialog::DialogTemplate& LumoraTemplate();
