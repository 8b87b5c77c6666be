/*
 * Carries a suggestion from proposal to acceptance or dismissal. suggestProfile and suggestContext
 * each build a record and hand it to storeSuggestion, which limits the pending ones;
 * reviewSuggestion turns an accepted one into profile settings or a source record and then marks
 * the outcome. savePersonalProfile first checks that the profile is still the one the editor
 * loaded, and goes through reviewSuggestion when the edits came from a suggestion. Checks that
 * depend on stored data run in the same change body as the write, so they hold for what is
 * written.
 */
#include "settings/WorkspacePersonalInbox.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"
#include "settings/PersonalProfile.h"

namespace quillmere::settings {

namespace {

const QString invalidSuggestion = QStringLiteral("This suggestion is invalid.");

// A missing or non-object setting reads as an empty object, so a first suggestion or save needs no
// special case.
QJsonObject storedProfile(const QJsonObject& settings)
{
    return settings.value(QStringLiteral("personalProfile")).toObject();
}

// The inbox's rows as the store picks them, read before a suggestion's transaction.
ReadBeforeChanges inboxRows(const Workspace& workspace)
{
    return ReadBeforeChanges(workspace, {{.kind = RecordKind::personalInbox, .scheduleStates = {}, .longFormStates = {}}});
}

// Call it from within a change body, with `inbox` read before that body began, so the count and
// the write belong together.
WorkspaceRecord storeSuggestion(Workspace& workspace, const ReadBeforeChanges& inbox, WorkspaceRecord suggestion)
{
    int pending = 0;
    for (const WorkspaceRecord& record : inbox.currentOrListed()) {
        if (record.kind == RecordKind::personalInbox && record.suggestionStatus() == SuggestionStatus::pending)
            ++pending;
    }
    // With 39 pending the new one is stored as the 40th; with 40 it is refused. Reviewed
    // suggestions don't count, so each review frees a place.
    if (pending >= 40)
        throw WorkspaceError(QStringLiteral("Review the pending suggestions in Settings before adding more."));
    // Set here for both kinds, because reviewSuggestion takes nothing but pending records.
    suggestion.setText(RecordField::status, rawValue(SuggestionStatus::pending));
    return workspace.put(suggestion);
}

} // namespace

WorkspaceRecord suggestProfile(Workspace& workspace, const QJsonObject& fields, bool fromAgent)
{
    if (fields.isEmpty())
        throw WorkspaceError(QStringLiteral("Include a profile field to suggest."));
    workspace.requireDatabase();
    const ReadBeforeChanges inbox = inboxRows(workspace);
    const auto body = [&] {
        // Laid over the profile as stored now, so the snapshot is not taken from a stale copy.
        QJsonObject proposed = storedProfile(workspace.settings());
        // Fields replace stored values key by key: a stored voice A and interests B with a
        // proposed voice C give a snapshot of C and B, while proposedFields lists voice alone.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            proposed.insert(it.key(), it.value());
        WorkspaceRecord suggestion = WorkspaceRecord::newRecord(RecordKind::personalInbox, QString(), workspace.now());
        suggestion.setText(RecordField::kind, QStringLiteral("profile"));
        suggestion.setText(RecordField::origin, QStringLiteral("Connected agent"));
        // The merged profile is normalized as a whole, and again on acceptance, when the stored
        // profile may be a different one.
        suggestion.fields.insert(QStringLiteral("profile"), personal_profile::normalized(proposed));
        // Only the proposed fields are applied on acceptance; the rest of the snapshot may be stale.
        suggestion.fields.insert(QStringLiteral("proposedFields"), QJsonArray::fromStringList(fields.keys()));
        return storeSuggestion(workspace, inbox, suggestion);
    };
    return fromAgent ? workspace.updateFromAgent(body) : workspace.withChanges(body);
}

WorkspaceRecord suggestContext(Workspace& workspace, const QString& projectID, const QString& title, const QString& summary,
                               const QString& origin, const std::optional<QStringList>& noteIDs,
                               bool fromAgent)
{
    workspace.requireDatabase();
    const ReadBeforeChanges inbox = inboxRows(workspace);
    const auto body = [&] {
        // Projects are read inside the body, so one removed before the change began is refused.
        const QList<WorkspaceRecord> known = workspace.projects();
        const bool projectExists = std::any_of(known.cbegin(), known.cend(),
                                               [&](const WorkspaceRecord& project) { return project.id() == projectID; });
        // Lengths are UTF-16 units before trimming: 1 to 200 for the title, 1 to 5,000 for the
        // summary. The trimmed tests refuse text made of spaces only, but accepted text is stored
        // untrimmed. An empty origin passes and gets the default name below.
        if (!projectExists || title.size() < 1 || title.size() > 200 || title.trimmed().isEmpty() || summary.size() < 1
            || summary.size() > 5000 || summary.trimmed().isEmpty() || origin.size() > 100)
            throw WorkspaceError(QStringLiteral("Choose a project and enter a short title and public-safe summary."));
        WorkspaceRecord suggestion = WorkspaceRecord::newRecord(RecordKind::personalInbox, projectID, workspace.now());
        suggestion.setText(RecordField::kind, QStringLiteral("context"));
        suggestion.setText(RecordField::title, title);
        suggestion.setText(QStringLiteral("summary"), summary);
        suggestion.setText(RecordField::origin, origin.isEmpty() ? QStringLiteral("Connected agent") : origin);
        // No list leaves the field out, while an empty list is stored as an empty array, so the
        // two stay distinct.
        if (noteIDs)
            suggestion.fields.insert(QStringLiteral("noteIds"), QJsonArray::fromStringList(*noteIDs));
        return storeSuggestion(workspace, inbox, suggestion);
    };
    return fromAgent ? workspace.updateFromAgent(body) : workspace.withChanges(body);
}

void reviewSuggestion(Workspace& workspace, const QString& id, bool accept, const std::optional<QJsonObject>& reviewedProfile)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        // Looked up inside the change, so a suggestion reviewed in the meantime is not applied
        // twice. An unknown id gets the same message.
        const std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::personalInbox, id);
        if (!found || found->suggestionStatus() != SuggestionStatus::pending)
            throw WorkspaceError(QStringLiteral("This suggestion was already reviewed."));
        WorkspaceRecord suggestion = *found;
        // Becomes accepted only after the accepting branch has finished; an exception there leaves
        // before any status is written.
        SuggestionStatus status = SuggestionStatus::dismissed;
        if (accept) {
            const QString kind = suggestion[RecordField::kind];
            if (kind == QLatin1String("profile")) {
                const QJsonValue proposed = suggestion.fields.value(QStringLiteral("profile"));
                // Also guards the dereference below: suggestedProfile returns nothing exactly when
                // the stored profile is not an object. A reviewed profile needs no snapshot.
                if (!reviewedProfile && !proposed.isObject())
                    throw WorkspaceError(invalidSuggestion);
                // Without a reviewed profile only what the suggestion proposed is applied over the
                // profile as it stands now, so the writer's later edits of other fields survive.
                const QJsonObject profile = reviewedProfile ? *reviewedProfile
                                                            : *suggestedProfile(suggestion, storedProfile(workspace.settings()));
                workspace.set(QStringLiteral("personalProfile"), personal_profile::normalized(profile));
            } else if (kind == QLatin1String("context")) {
                // The source goes to the suggestion's own project, with the summary as its text.
                // Any note ids stay on the suggestion and are not copied.
                WorkspaceRecord source = WorkspaceRecord::newRecord(RecordKind::source, suggestion.projectID(), workspace.now());
                source.setText(RecordField::title, suggestion[RecordField::title]);
                source.setText(RecordField::text, suggestion[QStringLiteral("summary")]);
                source.setText(RecordField::origin, suggestion[RecordField::origin]);
                workspace.save(source);
            } else {
                // A suggestion of another kind can't be accepted, but it can still be dismissed,
                // since that path never looks at the kind.
                throw WorkspaceError(invalidSuggestion);
            }
            status = SuggestionStatus::accepted;
        }
        suggestion.setText(RecordField::status, rawValue(status));
        suggestion.setText(RecordField::updatedAt, workspaceTimestamp(workspace.now()));
        workspace.put(suggestion);
    });
}

void savePersonalProfile(Workspace& workspace, const QJsonObject& profile, const QJsonObject& replacing,
                         const std::optional<QString>& suggestionID)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        // Compares the whole profile, so a change to any field since loading refuses the save,
        // even one the writer did not edit. Key order doesn't matter, as QJsonObject keeps its
        // keys sorted.
        if (storedProfile(workspace.settings()) != replacing)
            throw WorkspaceError(QStringLiteral("The saved profile changed. Reload it before applying your edits."));
        const QJsonObject normalized = personal_profile::normalized(profile);
        // For a profile suggestion the review does the writing itself, so profile and status
        // change together; if it was already reviewed, the exception ends the save.
        if (suggestionID)
            reviewSuggestion(workspace, *suggestionID, true, normalized);
        else
            workspace.set(QStringLiteral("personalProfile"), normalized);
    });
}

QStringList proposedProfileFields(const WorkspaceRecord& suggestion)
{
    // An array that is present but empty means nothing is proposed; only a missing or non-array
    // value falls back to the snapshot's keys.
    const QJsonValue keys = suggestion.fields.value(QStringLiteral("proposedFields"));
    if (!keys.isArray())
        return suggestion.fields.value(QStringLiteral("profile")).toObject().keys();
    QStringList list;
    for (const QJsonValue& key : keys.toArray())
        list << key.toString();
    return list;
}

std::optional<QJsonObject> suggestedProfile(const WorkspaceRecord& suggestion, QJsonObject current)
{
    const QJsonValue proposed = suggestion.fields.value(QStringLiteral("profile"));
    if (!proposed.isObject())
        return std::nullopt;
    const QJsonObject snapshot = proposed.toObject();
    for (const QString& key : proposedProfileFields(suggestion)) {
        // Inserting a missing value would remove the key from `current`, as QJsonObject does for
        // undefined values. With voice proposed, a snapshot of voice C and interests B over a
        // current D and E gives C and E.
        if (snapshot.contains(key))
            current.insert(key, snapshot.value(key));
    }
    return current;
}

} // namespace quillmere::settings
