/*
 * Chooses which published drafts can serve as writing samples and joins chosen drafts into one
 * text. The record-list overload holds the rules; the workspace overload only narrows what is read
 * and passes its records through the same rules. samples() applies none of them and takes the
 * drafts as the caller gives them.
 */
#include "settings/PersonalProfile.h"

#include "base/UnicodeText.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QSet>

namespace quillmere::personal_profile {

QList<WorkspaceRecord> publishedDrafts(const QList<WorkspaceRecord>& records)
{
    // Ids are gathered in a pass of their own, since a publication may come after its draft in the
    // list.
    QSet<QString> published;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::publication && record.publicationStatus() == PublicationStatus::published)
            published.insert(record[RecordField::draftId]);
    }
    QList<WorkspaceRecord> offered;
    for (const WorkspaceRecord& record : records) {
        // Counts accepted drafts, so skipped records use up none of the 40.
        if (offered.size() >= 40)
            break;
        if (record.kind != RecordKind::draft || record.fields.value(RecordField::sample) == QJsonValue(true))
            continue;
        if (record.scheduleState() != ScheduleStatus::posted && !published.contains(record.id()))
            continue;
        if (record.body().trimmed().isEmpty())
            continue;
        offered << record;
    }
    return offered;
}

QList<WorkspaceRecord> publishedDrafts(const Workspace& workspace)
{
    // The publications first, then the drafts among which the offered ones are, in the lists' order.
    if (std::optional<QList<WorkspaceRecord>> publications = storePickedRecords(
            workspace, {{.kind = RecordKind::publication, .scheduleStates = {}, .longFormStates = {}}})) {
        QStringList named;
        for (const WorkspaceRecord& record : std::as_const(*publications))
            if (record.publicationStatus() == PublicationStatus::published)
                named.append(record[RecordField::draftId]);
        // A pick that throws or yields nothing falls through to the full read below.
        try {
            if (std::optional<QList<WorkspaceRecord>> drafts = workspace.pickedRecords(
                    {{.kind = RecordKind::draft, .scheduleStates = {ScheduleStatus::posted}, .longFormStates = {}}}, named))
                return publishedDrafts(*publications + *drafts);
        } catch (const std::exception&) {
        }
    }
    return publishedDrafts(workspace.records());
}

QString samples(const QList<WorkspaceRecord>& drafts, const QString& existing)
{
    QStringList pieces{existing.trimmed()};
    for (const WorkspaceRecord& draft : drafts) {
        // Cut on code units; a pair the cut splits becomes one replacement character.
        pieces << unicodeText::leadingCodeUnits(draft.body(), 4000).trimmed();
    }
    // Dropped before joining, so empty existing samples leave no leading blank line.
    pieces.removeAll(QString());
    const QString joined = pieces.join(QStringLiteral("\n\n"));
    // Separators count too: four full 4,000-unit drafts make 16,000 + 3 × 2 = 16,006 and are
    // refused.
    if (joined.size() > 16000)
        throw WorkspaceError(QStringLiteral("Choose fewer posts. Writing samples can use up to 16,000 characters."));
    return joined;
}

} // namespace quillmere::personal_profile
