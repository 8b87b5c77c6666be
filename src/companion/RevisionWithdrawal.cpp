/*
 * Stores a withdrawal in the settings and on the item within one transaction, and calls the stop
 * function only after that. The identifier goes into a settings object keyed by item, which
 * withdrawnRevisionIDs reads back, and the matching entry leaves the item's review comments. A
 * request the item lists as applied ends the transaction before anything is written.
 */
#include "companion/RevisionWithdrawal.h"

#include "base/Json.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "writing/Rewrite.h"

#include <QJsonArray>

namespace quillmere::companion {

namespace {

// The setting as an object of string arrays; any other shape reads as empty.
QJsonObject withdrawals(const QJsonObject& settings)
{
    const QJsonValue stored = settings.value(revisionWithdrawalsSetting);
    if (!stored.isObject())
        return {};
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!json::strings(it.value()))
            return {};
    }
    return object;
}

} // namespace

QString alreadyAppliedNotice()
{
    return QStringLiteral("Already applied on your computer. Your revision history is available.");
}

QSet<QString> withdrawnRevisionIDs(const QJsonObject& settings, const QString& itemID)
{
    const QStringList ids = json::strings(withdrawals(settings).value(itemID)).value_or(QStringList());
    return QSet<QString>(ids.begin(), ids.end());
}

std::optional<QString> withdrawRevision(Workspace& workspace, const QUuid& request, const QString& itemID,
                                        const std::function<void(const QString&, const QString&)>& stopRewrite)
{
    // The comparisons below are exact, so the identifier is first brought to one spelling: lower
    // case, without braces.
    const QString id = request.toString(QUuid::WithoutBraces).toLower();
    const bool applied = workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> item = shownRecordWithID(workspace, itemID);
        if (item && item->appliedRevisionCommentIDs().contains(id))
            return true;
        QJsonObject all = withdrawals(workspace.settings());
        QStringList listed = json::strings(all.value(itemID)).value_or(QStringList());
        // Withdrawing twice lists the identifier once, yet still goes on to remove an entry left
        // on the item.
        if (!listed.contains(id)) {
            listed.append(id);
            all.insert(itemID, QJsonArray::fromStringList(listed));
            workspace.set(QString(revisionWithdrawalsSetting), all);
        }
        // With no item found, the identifier stays remembered, because the setting was written
        // above.
        if (!item)
            return false;
        QJsonArray kept;
        bool removed = false;
        for (const QJsonValue& entry : item->fields.value(RecordField::reviewComments).toArray()) {
            if (entry.toObject().value(RecordField::revisionRequestID) == QJsonValue(id))
                removed = true;
            else
                kept.append(entry);
        }
        if (!removed)
            return false;
        WorkspaceRecord updated = *item;
        updated.fields.insert(RecordField::reviewComments, kept);
        // The stored error goes only with the last pending request; while others wait, it stays.
        if (writing::pendingRevisionCommentIDs(updated).isEmpty())
            updated.fields.remove(RecordField::writingRequestError);
        workspace.put(updated);
        return false;
    });
    if (applied)
        return alreadyAppliedNotice();
    // Also reached when no entry was removed: a rewrite may already carry the request.
    if (stopRewrite)
        stopRewrite(itemID, id);
    return std::nullopt;
}

} // namespace quillmere::companion
