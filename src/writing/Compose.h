#pragma once
// Composing a draft from its brief: the platform, format, direction, tone, sources, idea and reply
// target of a draft become its wording through the studio's writing back end, checked against the
// platform's rules and stored in one transaction; optionally the draft's image follows. The hooks
// for hashtags and images are what this operation borrows from the draft studio and the images.

#include "workspace/WorkspaceRecord.h"
#include "providers/ContentStudio.h"
#include "writing/StudioImages.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::writing {

// What compose and developing an idea borrow from neighbours. Unset hooks leave the caption as it
// is and cite no evidence; the image is the studio's own unless another maker is set.
struct DraftFinishing {
    // The caption with its suggested hashtags joined (text, platform, format).
    std::function<QString(const QString&, const QString&, const QString&)> withHashtags;
    // Makes the stored draft's image from a prompt and returns the draft as stored with it.
    std::function<QCoro::Task<WorkspaceRecord>(const ContentStudio&, WorkspaceRecord, QString)> makeImage =
        writing::makeImage;
    // The evidence an idea's stored citation points to.
    std::function<QJsonArray(const ContentStudio&, const WorkspaceRecord&)> citedEvidence;

    // The studio's own: suggested hashtags joined, the image made through the studio's back end,
    // and the idea's cited research.
    static DraftFinishing standard();
};

struct ComposeResult {
    WorkspaceRecord draft;
    // The image's failure sentence, when an image was asked for and could not be made.
    std::optional<QString> imageError;
};

// Writes the draft's wording from its brief and stores it. A draft that was never stored is stored
// now; one that existed when the work began and has since gone fails. `textSaved` receives the
// stored draft before the image is made.
QCoro::Task<ComposeResult> compose(const ContentStudio& studio, WorkspaceRecord draft, bool withImage = false,
                                   std::function<void(const WorkspaceRecord&)> textSaved = {},
                                   DraftFinishing finishing = {});

} // namespace quillmere::writing
