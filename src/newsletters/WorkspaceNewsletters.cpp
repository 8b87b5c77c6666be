/*
 * Writes newsletter changes from two sides, the writer's editor and the service, without losing
 * what was stored in between. Editor saves are merged against the record the editor started from,
 * while service patches are refused if the record has moved on since the caller read it. Recovery
 * builds on the same parts: it finds newsletters left waiting for the service, takes the
 * publication lease, finds them again and patches each to uncertain. The writes run inside the
 * workspace's withChanges, so the stored record is read and replaced in one step.
 */
#include "newsletters/WorkspaceNewsletters.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "model/LongFormState.h"
#include "model/NewsletterMerge.h"
#include "workspace/RecordLookup.h"

#include <algorithm>
#include <iterator>

namespace quillmere::newsletters {

namespace {

// Empty both for a kind that isn't long-form and for a record that isn't listed; the save treats
// the two alike.
std::optional<WorkspaceRecord> findLongForm(const Workspace& workspace, const WorkspaceRecord& item)
{
    return isLongFormKind(item.kind) ? listedRecordOf(workspace, item.kind, item.id()) : std::nullopt;
}

} // namespace

// A three-way save: `base` is what the editor started from, `editor` holds the writer's edits, and
// the stored record may have changed since. The body is merged; the other fields are taken from
// the editor only where they differ from `base`.
WorkspaceRecord saveNewsletterEditor(Workspace& workspace, const WorkspaceRecord editor, const WorkspaceRecord base)
{
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> current = findLongForm(workspace, editor);
        if (!current) {
            const QJsonValue revision = base.fields.value(RecordField::revision);
            // A whole, nonzero base revision means the newsletter was stored before, so its
            // absence now is an error. With revision 3 this throws; with 0, none, or 2.5
            // (toInteger gives 0, which differs) the editor's record is saved as it is.
            if (revision.isDouble() && revision.toDouble() == double(revision.toInteger()) && revision.toInteger() != 0)
                throw WorkspaceError(QStringLiteral("This newsletter is no longer available."));
            return workspace.save(editor);
        }
        const auto merged = NewsletterMerge::merge(base[RecordField::body], editor[RecordField::body],
                                                   (*current)[RecordField::body]);
        if (!merged)
            throw WorkspaceError(QStringLiteral(
                "Both versions changed the same part of this newsletter. Your edits are still open here."));
        // Starting from the stored fields keeps whatever the editor doesn't handle, such as the
        // state, at its latest value.
        WorkspaceRecord result(current->kind, current->fields);
        result.setText(RecordField::body, *merged);
        // With base title "A" and stored title "B", an editor still showing "A" leaves "B", while
        // an editor showing "C" stores "C". Unlike the body, a field changed on both sides raises
        // no conflict: the editor wins.
        for (QLatin1StringView name : {RecordField::title, RecordField::subtitle, RecordField::audience}) {
            const QString edited = editor[name];
            if (base[name] != edited)
                result.setText(name, edited);
        }
        // Compared as raw JSON, so a missing key differs from false or an empty text, and a key
        // the editor dropped is removed from the result too.
        for (QLatin1StringView name : {RecordField::sendEmail, QLatin1StringView("coverImage")}) {
            if (base.fields.value(name) == editor.fields.value(name))
                continue;
            if (editor.fields.contains(name))
                result.fields.insert(name, editor.fields.value(name));
            else
                result.fields.remove(name);
        }
        return workspace.save(result);
    });
}

WorkspaceRecord patchNewsletter(Workspace& workspace, const WorkspaceRecord newsletter, const QJsonObject& patch)
{
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::newsletter, newsletter.id());
        // A missing or fractional revision becomes nullopt. Two such records compare equal here,
        // which leaves the change time and state to tell them apart.
        const auto revision = [](const WorkspaceRecord& record) -> std::optional<qint64> {
            const QJsonValue value = record.fields.value(RecordField::revision);
            if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
                return std::nullopt;
            return value.toInteger();
        };
        if (!stored || revision(*stored) != revision(newsletter)
            || (*stored)[RecordField::updatedAt] != newsletter[RecordField::updatedAt]
            || (*stored)[RecordField::state] != newsletter[RecordField::state])
            throw WorkspaceError(QStringLiteral("The newsletter changed. Open the latest version and check Substack."));
        // A patch that changes nothing writes nothing: a refresh that finds what was recorded
        // before leaves the record, its change time and the workspace's watchers alone.
        bool changes = false;
        for (auto it = patch.begin(); it != patch.end() && !changes; ++it)
            changes = !stored->fields.contains(it.key()) || stored->fields.value(it.key()) != it.value();
        if (!changes)
            return *stored;
        WorkspaceRecord updated = *stored;
        // Keys are set, never removed: a null in the patch is stored as null.
        for (auto it = patch.begin(); it != patch.end(); ++it)
            updated.fields.insert(it.key(), it.value());
        updated.markUpdated(workspace.now(), newsletter[RecordField::updatedAt]);
        workspace.put(updated);
        // Pass this returned record to a following patch, since the check above compares its
        // revision, change time and state with the stored ones.
        return listedRecordOf(workspace, RecordKind::newsletter, updated.id()).value_or(updated);
    });
}

QList<WorkspaceRecord> newslettersIn(const Workspace& workspace, const QList<LongFormState>& states)
{
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& record :
         pickedOrListedRecords(workspace, {{.kind = RecordKind::newsletter, .scheduleStates = {}, .longFormStates = states}})) {
        // Kind and state are checked again here, so the result holds even if the selection returns
        // more than was asked for. A record without a readable state is left out.
        const std::optional<LongFormState> state = record.longFormState();
        if (record.kind == RecordKind::newsletter && state && states.contains(*state))
            found.append(record);
    }
    return found;
}

// True means nothing was waiting. False covers a lease that couldn't be taken, a failure, and also
// a successful recovery, so a later call is what confirms that none remain.
bool recoverInterruptedNewsletters(Workspace& workspace)
{
    QList<LongFormState> waiting;
    std::copy_if(allLongFormStates.begin(), allLongFormStates.end(), std::back_inserter(waiting), awaitsTheService);
    if (newslettersIn(workspace, waiting).isEmpty())
        return true;
    // Declared outside the try block so that the lease is held until the function returns, through
    // the second lookup and the patches.
    std::optional<PublicationLease> lease;
    try {
        lease.emplace(workspace.claimPublication());
    } catch (const std::exception&) {
        return false; // a newsletter action or a publishing attempt is still running somewhere
    }
    try {
        workspace.catchUp();
        // Taken again under the lease, as the store picks them or the lists hold them.
        const QList<WorkspaceRecord> pending = newslettersIn(workspace, waiting);
        for (const WorkspaceRecord& newsletter : pending) {
            // Each newsletter has its own change block; a failure ends the loop and is shown as
            // the workspace's error, leaving the rest waiting for another call.
            workspace.withChanges([&] {
                patchNewsletter(workspace, newsletter,
                                QJsonObject{{RecordField::state, rawValue(LongFormState::uncertain)},
                                            {RecordField::error,
                                             QStringLiteral("Quillmere closed before Substack confirmed the result. "
                                                            "Check Substack before trying again.")}});
            });
        }
    } catch (const std::exception& failure) {
        workspace.setError(errorDescription(failure));
    }
    return false;
}

} // namespace quillmere::newsletters
