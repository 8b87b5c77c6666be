#pragma once
// A video attach whose copy into the workspace shows how far it has come on a progress bar, in
// whole percents, for as long as the bar lives.

#include "media/VideoAttachments.h"

class QProgressBar;

namespace quillmere::editors {

media::VideoAttachOptions showingCopyProgress(const CancellationToken& token, QProgressBar* bar);

} // namespace quillmere::editors
