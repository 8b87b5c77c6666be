/*
 * Appends one comment or revision request to the stored record it is about. addComment reads the
 * record afresh, returns quietly for a request that was withdrawn or is already there, validates
 * the text and the writer choice, and then puts back a changed copy. Validation failures are
 * thrown as WorkspaceError before anything is put, so a refused comment leaves the record as it
 * was.
 */
#include "library/WorkspaceComments.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "base/Json.h"
#include "companion/RevisionWithdrawal.h"
#include "workspace/ListedRecord.h"
#include "providers/StudioChatAgent.h"

#include <QJsonArray>

namespace quillmere::library {

namespace {

bool acceptsRevisionRequests(const QString& kind)
{
    return kind == RecordKind::draft || kind == RecordKind::idea || isLongFormKind(kind);
}

// The provider and model of a comment later choose which agent program runs, so only known writers
// and their models are kept.
void checkWritingSelection(const CompanionLibrary::WritingSelection& selection)
{
    static const QStringList cloudProviders{QStringLiteral("anthropic"), QStringLiteral("openai"),
                                            QStringLiteral("gemini")};
    // A provider is either a local agent or one of the cloud names. Which of the two it is decides
    // how the model is checked below.
    const auto agent = fromRaw<StudioChatAgent>(selection.provider);
    if (!agent && !cloudProviders.contains(selection.provider))
        throw WorkspaceError(QStringLiteral("Choose a writing provider from this computer’s current list."));
    // A provider without a model is a complete choice; addComment then stores no writingModel.
    if (!selection.model)
        return;
    // The cloud providers' lists are the catalogue's and the writer's configured model; their ids
    // are held to the plain model syntax.
    const bool known = agent ? studio_chat_agent::modelIDs(*agent).contains(*selection.model) : selection.valid();
    if (!known) {
        // The last branch can only mean gemini, since a provider that is neither an agent nor in
        // cloudProviders has already thrown.
        const QString name = agent ? studio_chat_agent::displayName(*agent)
                                   : selection.provider == QLatin1String("openai") ? QStringLiteral("OpenAI API")
                                   : selection.provider == QLatin1String("anthropic") ? QStringLiteral("Anthropic API")
                                                                                       : QStringLiteral("Gemini API");
        throw WorkspaceError(QStringLiteral("Choose a model from %1’s current list and try again.").arg(name));
    }
}

} // namespace

// Only the kind and id of `item` are used. The entry goes onto the record as stored now, so an
// outdated copy held by the caller cannot overwrite later edits.
void addComment(Workspace& workspace, const WorkspaceRecord item, const QString& text,
                const std::optional<QString>& revisionRequestID,
                const std::optional<CompanionLibrary::WritingSelection>& writingSelection, bool fromCompanion)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        // The item read by its id: a comment never reads every record.
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, item.kind, item.id());
        if (!stored)
            throw WorkspaceError(QStringLiteral("This item is no longer available."));
        const QList<QJsonObject> comments = stored->comments();
        // These checks come before validation, so sending a request again is harmless: a withdrawn
        // or already stored id ends without an error, even when the item holds 100 comments.
        if (revisionRequestID) {
            if (companion::withdrawnRevisionIDs(workspace.settings(), stored->id()).contains(*revisionRequestID))
                return;
            for (const QJsonObject& comment : comments) {
                const QJsonValue existing = comment.value(RecordField::revisionRequestID);
                if (existing.isString() && existing.toString() == *revisionRequestID)
                    return;
            }
        }
        // The length is that of the untrimmed text in UTF-16 units: 4000 passes, 4001 does not.
        // With 99 comments there one more fits; with 100 it is refused.
        if (text.trimmed().isEmpty() || text.size() > 4000 || comments.size() >= 100)
            throw WorkspaceError(QStringLiteral(
                "Enter a revision request of up to 4,000 characters. Each item can hold 100 requests."));
        if (writingSelection)
            checkWritingSelection(*writingSelection);

        QJsonObject entry{{RecordField::text, text}, {RecordField::at, workspaceTimestamp(workspace.now())}};
        // For other kinds the id is left out and the entry is a plain note, which revisionRequests
        // lists as savedNote when it reads an entry without an id.
        if (revisionRequestID && acceptsRevisionRequests(stored->kind))
            entry.insert(RecordField::revisionRequestID, *revisionRequestID);
        if (fromCompanion)
            entry.insert(QStringLiteral("source"), QStringLiteral("companion"));
        if (writingSelection) {
            entry.insert(QStringLiteral("writingProvider"), writingSelection->provider);
            if (writingSelection->model)
                entry.insert(QStringLiteral("writingModel"), *writingSelection->model);
        }
        WorkspaceRecord updated = *stored;
        // The raw array is extended rather than rebuilt from the parsed comments, so the entries
        // already in it are written back unchanged.
        QJsonArray array = updated.fields.value(RecordField::reviewComments).toArray();
        array.append(entry);
        updated.fields.remove(RecordField::writingRequestError);
        updated.fields.insert(RecordField::reviewComments, array);
        workspace.put(updated);
    });
}

} // namespace quillmere::library
