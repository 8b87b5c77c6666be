#pragma once
// The writing back end the workspace settings choose: the cloud providers when
// "writingConnection" is "api", else the agent council when "writingMode" is "council", else the
// one local writing agent. Choosing never fails; a missing key or agent surfaces as the first
// operation's error.

#include "writing/ContentStudio.h"

namespace quillmere::writing {

WritingModel chooseWritingModel(Workspace& workspace);

} // namespace quillmere::writing
