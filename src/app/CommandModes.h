#pragma once
// The one-shot command-line modes. They run under a QCoreApplication, so they need no display.

#include "app/CommandLine.h"
#include "base/WallClock.h"

#include <memory>

namespace quillmere {

// Runs `line`'s mode (anything but the window) and returns the process's exit status. The result
// line goes to standard output and a failure line to standard error. Every "now" of the mode is
// read from `clock`, the program's wall clock.
int runCommandMode(const CommandLine& line, int& argc, char** argv, std::shared_ptr<const WallClock> clock);

} // namespace quillmere
