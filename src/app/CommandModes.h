#pragma once
// The one-shot command-line modes. They run under a QCoreApplication, so they need no display.

#include "app/CommandLine.h"

namespace quillmere {

// Runs `line`'s mode (anything but the window) and returns the process's exit status. The result
// line goes to standard output and a failure line to standard error.
int runCommandMode(const CommandLine& line, int& argc, char** argv);

} // namespace quillmere
