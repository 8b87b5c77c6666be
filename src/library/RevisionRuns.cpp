#include "library/RevisionRuns.h"

#include "companion/CompanionStatus.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "writing/Rewrite.h"
#include "workspace/RecordKinds.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <optional>

namespace quillmere::library {

namespace {

QString requestText(const WorkspaceRecord& record, const QString& id)
{
    for (const QJsonObject& comment : record.comments()) {
        if (comment.value(RecordField::revisionRequestID) == QJsonValue(id))
            return comment.value(RecordField::text).toString();
    }
    return {};
}

void markUnfinished(Workspace& workspace, const QString& kind, const QString& id)
{
    try {
        workspace.withChanges([&] {
            const WorkspaceRecord* stored = lookup::find(workspace.records(), kind, id);
            if (!stored)
                return;
            WorkspaceRecord updated = *stored;
            updated.setText(RecordField::writingRequestError, unfinishedRevisionsSentence());
            workspace.put(updated);
        });
    } catch (const std::exception&) {
        // The requests stay pending either way; the next pass finds them again.
    }
}

// Rewrites the item once per pending request until none is left; throws when one cannot be done.
QCoro::Task<void> reviseItem(Workspace& workspace, const WritingModel& model, QString kind, QString id)
{
    QSet<QString> tried;
    for (;;) {
        const WorkspaceRecord* stored = lookup::find(workspace.records(), kind, id);
        if (!stored || !writing::acceptsRevisionComments(*stored))
            co_return;
        const QStringList pending = writing::pendingRevisionCommentIDs(*stored);
        if (pending.isEmpty())
            co_return;
        const QString request = pending.first();
        // A request still pending after its own rewrite would otherwise be asked for forever.
        if (tried.contains(request))
            throw WorkspaceError(unfinishedRevisionsSentence());
        tried.insert(request);
        const WorkspaceRecord record = *stored;
        const QString notes = requestText(record, request);
        const QStringList ids(request);
        const ContentStudio studio(workspace, false, model);
        co_await writing::rewrite(studio, record, notes, ids);
    }
}

} // namespace

QString unfinishedRevisionsSentence()
{
    return QStringLiteral("Your computer couldn\u2019t finish these revision requests. The draft and requests are saved and "
                          "will be checked again.");
}

QCoro::Task<void> runDraftRevisionComments(Workspace& workspace, companion::CompanionStatus& status,
                                           std::function<WritingModel()> model)
{
    if (status.runningDraftRevisions())
        co_return;
    status.setRunningDraftRevisions(true);
    const QPointer<companion::CompanionStatus> running(&status);
    struct Finished {
        const QPointer<companion::CompanionStatus>& status;
        ~Finished()
        {
            if (status)
                status->setRunningDraftRevisions(false);
        }
    } finished{running};

    QList<std::pair<QString, QString>> items;
    for (const WorkspaceRecord& record : workspace.records()) {
        if (writing::acceptsRevisionComments(record) && !writing::pendingRevisionCommentIDs(record).isEmpty())
            items.append({record.kind, record.id()});
    }
    std::optional<WritingModel> chosen;
    for (const auto& item : items) {
        bool unfinished = false;
        try {
            if (!chosen)
                chosen = model();
            co_await reviseItem(workspace, *chosen, item.first, item.second);
        } catch (const std::exception&) {
            unfinished = true;
        }
        if (unfinished)
            markUnfinished(workspace, item.first, item.second);
    }
}

} // namespace quillmere::library
