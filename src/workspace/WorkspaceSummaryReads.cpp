// The summaries as the lists and listings read them, without reading the whole records.
#include "workspace/WorkspaceDatabase.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"

#include <algorithm>


namespace quillmere {

namespace {

// Reads a summary's state column as the state the record's kind keeps.
template <typename Summary> void readStateWord(Summary& summary, const QString& state)
{
    // The kind must be set on the summary before this runs, because it alone decides which of the
    // three state fields the word is read into. A kind that matches no branch leaves all three
    // untouched. It is a template so that listed summaries and tallies share one rule: both have a
    // kind and the same three state fields.
    if (summary.kind == RecordKind::idea)
        summary.ideaStage = fromRaw<IdeaStage>(state);
    else if (isLongFormKind(summary.kind))
        summary.longFormState = fromRaw<LongFormState>(state);
    else if (summary.kind == RecordKind::draft)
        summary.scheduleState = fromRaw<ScheduleStatus>(state);
}

} // namespace

// Summaries reach the visitor one at a time, in descending row order, and a false answer ends the
// scan early. Without a project id the second parameter is bound as null, which switches the
// project condition off. The statement is still open while the visitor runs.
void WorkspaceDatabase::visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                                       const std::function<bool(const RecordSummary&)>& visit)
{
    // The records' index of kinds holds each kind's rows in order, so the summaries of one kind
    // are found by their rows without a look at any other (the summaries have no index of kinds).
    Statement statement(*this,
                        "SELECT s.row, s.id, s.kind, s.project_id, s.listed, s.trashed, s.type_key, s.state, s.format,\n"
                        "       s.platform, s.updated, s.title, s.reference, s.bookmarked, s.updated_at, s.video\n"
                        "FROM records INDEXED BY records_kind JOIN record_summaries AS s ON s.row = records.rowid\n"
                        "WHERE records.kind = ?1 AND s.kind = ?1 AND (?2 IS NULL OR s.project_id = ?2)\n"
                        "ORDER BY records.rowid DESC",
                        {kind, projectID});
    while (statement.step()) {
        RecordSummary summary;
        summary.row = statement.integer(0);
        summary.id = statement.text(1);
        summary.kind = statement.text(2);
        summary.projectID = statement.text(3);
        summary.listed = statement.integer(4) != 0;
        summary.trashed = statement.integer(5) != 0;
        summary.typeKey = statement.text(6);
        readStateWord(summary, statement.text(7));
        summary.format = fromRaw<PostFormat>(statement.text(8));
        summary.platform = fromRaw<SocialPlatform>(statement.text(9));
        // A null column leaves the field as the summary was built, so a missing value is not
        // turned into the 0 that an integer read would give.
        if (!statement.isNull(10))
            summary.updated = statement.integer(10);
        summary.title = statement.text(11);
        summary.reference = statement.text(12);
        summary.bookmarked = statement.integer(13) != 0;
        if (!statement.isNull(14))
            summary.updatedAt = statement.text(14);
        summary.video = statement.integer(15) != 0;
        if (!visit(summary))
            return;
    }
}

// Collects through visitSummaries with a visitor that never stops it, so the list has the same
// order and holds every matching row in memory.
QList<RecordSummary> WorkspaceDatabase::summaries(const QString& kind, const std::optional<QString>& projectID)
{
    QList<RecordSummary> result;
    visitSummaries(kind, projectID, [&result](const RecordSummary& summary) {
        result.append(summary);
        return true;
    });
    return result;
}

// Counts the listed rows in one scan, grouped by kind, state, trashed flag and whether they belong
// to the given project. Rows of groups that match a pick also give their ids, each with its
// group's position in the tallies. Picks do not look at the project, so ids from other projects
// come back too, told apart by their tally's ofProject.
std::optional<WorkspaceDatabase::SummaryTallies> WorkspaceDatabase::summaryTallies(const QString& projectID,
                                                                                  const QList<SummaryPick>& picks)
{
    if (!summariesReady())
        return std::nullopt;
    // A few dozen groups at most: each row is matched against them by its bytes, and only a
    // group's first row is turned into texts and states.
    struct Group {
        QByteArray kind;
        std::optional<QByteArray> state;
        bool trashed;
        SummaryTally tally;
        bool picked;
    };
    const auto pickedBy = [&picks](const SummaryTally& tally) {
        return std::any_of(picks.begin(), picks.end(), [&tally](const SummaryPick& pick) {
            if (pick.kind != tally.kind)
                return false;
            // A pick that names no states takes its whole kind, including rows without a state.
            if (pick.scheduleStates.isEmpty() && pick.longFormStates.isEmpty())
                return true;
            return (tally.scheduleState && pick.scheduleStates.contains(*tally.scheduleState))
                || (tally.longFormState && pick.longFormStates.contains(*tally.longFormState));
        });
    };
    std::vector<Group> groups;
    SummaryTallies result;
    {
        Statement scan(*this,
                       "SELECT kind, state, trashed, coalesce(project_id, '') = ?1, id FROM record_summaries WHERE listed",
                       {projectID});
        while (scan.step()) {
            const QByteArrayView kind = scan.bytes(0);
            // A null state is kept apart from an empty one, so the two form separate groups.
            const bool stateless = scan.isNull(1);
            const QByteArrayView state = scan.bytes(1);
            const bool trashed = scan.integer(2) != 0;
            const bool ofProject = scan.integer(3) != 0;
            const auto same = [&](const Group& group) {
                return group.trashed == trashed && group.tally.ofProject == ofProject && group.kind == kind
                    && group.state.has_value() != stateless && (stateless || *group.state == state);
            };
            auto found = std::find_if(groups.begin(), groups.end(), same);
            if (found == groups.end()) {
                SummaryTally tally;
                tally.kind = QString::fromUtf8(kind);
                readStateWord(tally, stateless ? QString() : QString::fromUtf8(state));
                tally.trashed = trashed;
                tally.ofProject = ofProject;
                // Decided once per group, since all its rows share what the picks look at. Trashed
                // groups are counted but never picked.
                const bool picked = !trashed && pickedBy(tally);
                // The views do not own the row's bytes, so a group that outlives this step takes
                // copies.
                groups.push_back(Group{kind.toByteArray(),
                                       stateless ? std::nullopt : std::optional<QByteArray>(state.toByteArray()),
                                       trashed, std::move(tally), picked});
                // The push may have moved the vector's storage, so the iterator is taken afresh.
                found = groups.end() - 1;
            }
            ++found->tally.count;
            // Three rows of the second group found append three ids, each with position 1.
            if (found->picked)
                result.picked.append({QString::fromUtf8(scan.bytes(4)), found - groups.begin()});
        }
    }
    result.tallies.reserve(qsizetype(groups.size()));
    // Moved in the order the groups were found, which is what keeps the positions stored with the
    // picked ids pointing at the right tallies.
    for (Group& group : groups)
        result.tallies.append(std::move(group.tally));
    return result;
}

} // namespace quillmere
