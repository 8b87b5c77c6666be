#pragma once
// What the library side of companion sync asks of the features above it: comments and revision
// requests, content operations, scheduling and posting windows, and whether a writing agent is
// connected. The program fills it from those features (app/CompanionLibraryWiring), so the
// companion layer stays below them; a member left empty refuses or declines what needs it.

#include "accounts/ManagedSocialAccount.h"
#include "companion/CompanionWriting.h"
#include "media/VideoAttachments.h"
#include "model/CompanionLibrary.h"
#include "providers/ContentStudio.h"
#include "publishing/PublisherFactory.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

struct LibraryServices {
    // Appends one review comment or revision request to the item (joins the open transaction);
    // throws the store's sentence.
    std::function<void(Workspace&, WorkspaceRecord item, const QString& text,
                       const std::optional<QString>& revisionRequestID,
                       const std::optional<CompanionLibrary::WritingSelection>& selection, bool fromCompanion)>
        addComment;
    // Withdraws a queued revision request (companion::withdrawRevision, told of the rewrite it
    // stops); the phone's sentence, or nothing when withdrawn.
    std::function<std::optional<QString>(Workspace&, const QUuid& request, const QString& itemID)> withdrawRevision;
    // The record's revision requests as the phone lists them.
    std::function<QList<CompanionLibrary::RevisionRequest>(const WorkspaceRecord&)> revisionRequests;
    // The content operation a change carries; a refusal sentence, or nothing when applied.
    std::function<std::optional<QString>(Workspace&, const CompanionLibrary::Change&, const QString& requestID)>
        applyContentOperation;
    // Queues the draft at the preferred posting hour the phone chose; the refusal sentence, or
    // nothing when it was queued.
    std::function<std::optional<QString>(Workspace&, const WorkspaceRecord& draft, const QDateTime& hour)>
        scheduleDraft;
    // The writer's preferred posting hours for a platform key.
    std::function<CompanionPostingWindow(const QJsonObject& settings, const QString& platform)> postingWindow;
    // Whether a verified writing agent is connected now.
    std::function<bool()> agentConnected;
    // What this computer can write with, read now; the key's presence is left false here and
    // asked with providerKeyStored before a snapshot is published. Empty: no writers are offered.
    std::function<WritingEnvironment()> writingEnvironment;
    std::function<QCoro::Task<bool>(ProviderKey)> providerKeyStored;
    // The writing back end this computer's settings choose. Empty: nothing is written for the phone.
    std::function<WritingModel()> writingModel;
    // The back end for the phone's choice of writer, checked against what this computer offers;
    // throws WorkspaceError with the sentence for the phone.
    std::function<WritingModel(const CompanionLibrary::WritingSelection&)> companionWritingModel;
    // The publishers of the phone's quick X posts and X articles, and the X account they post
    // through. None: quick X posts are refused and X articles wait.
    std::optional<publishing::PublisherFactory> publishers;
    // The saved X connection made with the writer's own app, whose articles the phone may ask to
    // publish; none when there is none. Throws when the keyring cannot be read. Empty: none.
    std::function<QCoro::Task<std::optional<ManagedSocialAccount>>()> savedXAccount;
    // Checks a video the phone sent before it is copied in. Empty: videos are refused.
    media::VideoInspector inspectVideo;
};

} // namespace quillmere::companion
