#pragma once
// What an idea's pages make from the idea and open: a media draft for one platform, in the studio,
// and a newsletter developed from it, in the document editor.

#include "workspace/WorkspaceRecord.h"

#include <QString>

namespace quillmere {

class Navigator;

namespace ideas {

// A new draft of one platform for the idea (a video for TikTok, an image otherwise), unstored,
// opened in the studio in place of the route that asked for it.
void createMediaDraft(Navigator& navigator, const QString& platform, const WorkspaceRecord& idea);

// A new newsletter developed from the idea, titled with the first 300 characters of its topic,
// unstored, opened in the document editor with the idea's brief.
void draftNewsletter(Navigator& navigator, const WorkspaceRecord& idea);

} // namespace ideas
} // namespace quillmere
