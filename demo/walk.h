// A short scripted run through the real window: connect, read the settings, enrol a user,
// verify 1:1, identify 1:N and read the user counts, each step printed with the status
// line it left; then a screenshot of the dialog and exit.
#pragma once
#include <string>

namespace dialog {
class QtHost;
}

void StartWalk(dialog::QtHost* host, const std::string& screenshot);
