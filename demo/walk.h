// A short scripted run through the real window: connect, read the settings, enrol a user,
// verify 1:1, identify 1:N and read the user counts, each step printed with the status
// line it left and whether it did what it is for; then a screenshot of the dialog and
// exit.
#pragma once
#include <string>

namespace dialog {
class QtHost;
}

// Starts the walk once the dialog runs. When the dialog has ended, *status holds 0 when
// every step did its work and the screenshot was saved, else 1; the first step that failed
// is named on the standard error stream.
void StartWalk(dialog::QtHost* host, const std::string& screenshot, int* status);

