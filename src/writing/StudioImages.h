#pragma once
// Images for drafts and ideas: generated through the writing back end's image operation or
// attached from a local file, stored in the workspace's images folder and recorded on the draft or
// idea in one transaction that first proves the record is still the version the request was made
// from. A file written for a store that then fails is deleted again, so no orphan stays behind.

#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillmere {

class ContentStudio;

namespace writing {


// Generates the draft's image from `prompt`, or from a prompt the model writes when it is blank,
// and stores it on the draft (an X, Instagram, Reddit or TikTok post, image or reply).
QCoro::Task<WorkspaceRecord> makeImage(const ContentStudio& studio, WorkspaceRecord draft, QString prompt);

// Generates the idea's illustration; `requestID` marks a companion request as answered.
QCoro::Task<WorkspaceRecord> makeIdeaImage(const ContentStudio& studio, WorkspaceRecord idea, QString prompt,
                                           std::optional<QString> requestID = std::nullopt);

// Copies a local PNG, JPEG or WebP file in as the draft's image.
WorkspaceRecord attachDraftImage(const ContentStudio& studio, const QString& path, WorkspaceRecord draft);

// Copies a local PNG, JPEG or WebP file in as the idea's image.
WorkspaceRecord attachIdeaImage(const ContentStudio& studio, const QString& path, WorkspaceRecord idea);

// Takes the image off an open idea; the file stays in the folder.
WorkspaceRecord removeIdeaImage(const ContentStudio& studio, WorkspaceRecord idea);

} // namespace writing
} // namespace quillmere
