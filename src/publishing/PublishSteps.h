#pragma once
// What a publish run hands to the step of each platform, and the steps themselves. The run has
// checked the plan again, holds the publishing lock and has opened the publication record; a step
// sends the platform's requests and records each confirmed one. X and LinkedIn store their steps
// and the final status themselves; Instagram and Reddit hand back their one step for the run to
// store. The image helpers read and check an attachment against the plan's hash and upload it.

#include "accounts/ManagedSocialAccount.h"
#include "publishing/SocialPublishPlan.h"
#include "publishing/r2/R2Hosting.h"
#include "social/SocialTransport.h"
#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

// One confirmed remote step of an attempt: "id" (the platform's post or media id), "url" (the
// post's public address, possibly empty), "at" (when it was confirmed), and "videoId" and
// "thumbnailHash" where the platform has them.
using PublicationStep = QMap<QString, QString>;

struct StepInputs {
    Workspace& workspace;
    SocialTransport transport;
    const SocialPublishPlan& plan;
    // The account of the plan's platform, its access token fresh.
    const ManagedSocialAccount& account;
    // The publication record as last stored; a step may change it in place.
    WorkspaceRecord& receipt;
    // The steps confirmed so far, in order; X and LinkedIn append to it as they confirm.
    QList<PublicationStep>& steps;
    // X and LinkedIn: the id of the native video the run uploaded, when there is one.
    std::optional<QString> videoID;
    bool automatic = false;
    // Told how far the native video upload has gone: the video's bytes sent and its size.
    std::function<void(qint64 sent, qint64 total)> videoProgress;
    // Instagram: the writer's R2 bucket, where media the plan hosts there are put.
    R2Access r2;
};

// Each platform's step (publishing/<platform>/).
QCoro::Task<WorkspaceRecord> publishXPosts(StepInputs& in);
QCoro::Task<WorkspaceRecord> publishLinkedInPost(StepInputs& in);
QCoro::Task<PublicationStep> publishInstagram(StepInputs& in);
QCoro::Task<PublicationStep> publishReddit(StepInputs& in);

// An attached image read whole: its bytes and "image/png" or "image/jpeg".
struct ImageBytes {
    QByteArray bytes;
    QString type;
};

// Reads the image at `path` and checks it against the plan's hash and the platform's limit. The
// file is opened once, never through a link and never waiting on a FIFO, and only a regular file
// is read. Throws WorkspaceError with one sentence.
ImageBytes imageBytes(const QString& path, const std::optional<QString>& expectedHash, qint64 limit);
// The X media id of the uploaded image.
QCoro::Task<QString> uploadXImage(const SocialTransport& transport, const QString& path,
                                  const std::optional<QString>& expectedHash, const QString& token);
// The LinkedIn image URN of the uploaded image, owned by `owner`.
QCoro::Task<QString> uploadLinkedInImage(const SocialTransport& transport, const QString& path,
                                         const std::optional<QString>& expectedHash, const QString& owner,
                                         const QString& token);

} // namespace quillmere::publishing
