#include "app/ui/PageBadges.h"

#include "scheduling/ScheduleListing.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <utility>

namespace quillmere {

namespace {

// A text field, or an empty text. The keys stay Latin-1 views: a full count reads a few fields
// of every record, and building each key as a QString was a fifth of its time.
template <class Object> QString text(const Object& fields, QLatin1String key)
{
    const QJsonValue value = fields.value(key);
    return value.isString() ? value.toString() : QString();
}

// Adds `step` (1 or -1, or a number of like records) for each count a listed record belongs to;
// the trash is counted apart. Whether the record is of the selected project is read from it unless
// `ofProject` tells. Kinds no badge counts are passed over before any field is read, which keeps a
// full count cheap.
void count(PageBadgeCounts& counts, const WorkspaceRecord& record, const QString& projectID, int step,
           std::optional<bool> ofProject = std::nullopt)
{
    const QString& kind = record.kind;
    if (kind == RecordKind::replyInbox) {
        if (fromRaw<ReplyStatus>(text(record.fields, RecordField::status)) == ReplyStatus::unread)
            counts.replies += step;
        return;
    }
    const bool draft = kind == RecordKind::draft;
    const bool newsletter = kind == RecordKind::newsletter;
    const bool idea = kind == RecordKind::idea;
    const bool article = kind == RecordKind::article;
    if (!draft && !newsletter && !idea && !article && kind != RecordKind::script)
        return;

    // The library's workspace drafts, as Workspace::workspaceDrafts lists them: unposted posts,
    // unpublished newsletters and articles (without a link), and every script.
    bool workspaceDraft = kind == RecordKind::script;
    if (draft) {
        workspaceDraft = record.scheduleState() != ScheduleStatus::posted;
    } else if (newsletter) {
        workspaceDraft = fromRaw<LongFormState>(text(record.fields, RecordField::state)) != LongFormState::published;
    } else if (article) {
        workspaceDraft = fromRaw<LongFormState>(text(record.fields, RecordField::state)) != LongFormState::published
                         && text(record.fields, RecordField::articleURL).isEmpty();
    }
    // The schedule page's Scheduled tab, as the schedule lists it.
    const bool scheduled = (draft || newsletter) && scheduling::countsAsScheduled(record);
    if (scheduled)
        counts.schedule += step;
    if (!ofProject.value_or(text(record.fields, RecordField::projectId) == projectID))
        return;
    if (idea && fromRaw<IdeaStage>(text(record.fields, RecordField::status)) == IdeaStage::draft)
        counts.ideas += step;
    if (workspaceDraft)
        counts.library += step;
}

// A record standing for the records of a tally in count(): their kind and state word alone.
WorkspaceRecord standIn(const WorkspaceDatabase::SummaryTally& tally)
{
    WorkspaceRecord record;
    record.kind = tally.kind;
    if (tally.scheduleState)
        record.fields.insert(RecordField::schedule, QJsonObject{{RecordField::status, rawValue(*tally.scheduleState)}});
    if (tally.longFormState)
        record.fields.insert(RecordField::state, rawValue(*tally.longFormState));
    if (tally.ideaStage)
        record.fields.insert(RecordField::status, rawValue(*tally.ideaStage));
    return record;
}

// The counts from the store, for a workspace whose lists are not read: each tally of the
// summaries counted as one of its records would be, where the kind and state decide, and the
// records a summary cannot tell about (a reply's status, a held or posting draft's slot and
// LinkedIn article, an article's link) each read by its id. All from one pass over the summaries;
// nothing when the store cannot answer without the lists.
std::optional<PageBadgeCounts> storedCounts(const Workspace& workspace)
{
    static const QList<ScheduleStatus> readStates{ScheduleStatus::queued, ScheduleStatus::due, ScheduleStatus::posting};
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        {.kind = RecordKind::replyInbox, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::draft, .scheduleStates = readStates, .longFormStates = {}},
        {.kind = RecordKind::article, .scheduleStates = {}, .longFormStates = {}}};
    const QString& projectID = workspace.projectID();
    try {
        const std::optional<WorkspaceDatabase::SummaryTallies> tallied =
            workspace.requireDatabase().summaryTallies(projectID, picks);
        if (!tallied)
            return std::nullopt;
        PageBadgeCounts counts;
        for (const WorkspaceDatabase::SummaryTally& tally : tallied->tallies) {
            if (tally.trashed)
                counts.trash += static_cast<int>(tally.count);
            else if (tally.kind != RecordKind::replyInbox && tally.kind != RecordKind::article
                     && !(tally.scheduleState && readStates.contains(*tally.scheduleState)))
                count(counts, standIn(tally), projectID, static_cast<int>(tally.count), tally.ofProject);
        }
        for (const auto& [id, index] : tallied->picked) {
            // Only the project's unpublished articles count, and only when they have no link.
            const WorkspaceDatabase::SummaryTally& tally = tallied->tallies.at(index);
            if (tally.kind == RecordKind::article && (!tally.ofProject || tally.longFormState == LongFormState::published))
                continue;
            if (const std::optional<WorkspaceRecord> record = workspace.storedRecord(id))
                count(counts, *record, projectID, 1);
        }
        return counts;
    } catch (const std::exception&) {
        // The lists answer, and report what they meet.
        return std::nullopt;
    }
}

} // namespace

std::optional<int> PageBadgeCounts::of(WorkspacePage page) const
{
    switch (page) {
    case WorkspacePage::ideas: return ideas;
    case WorkspacePage::schedule: return schedule;
    case WorkspacePage::replies: return replies;
    case WorkspacePage::library: return library;
    case WorkspacePage::trash: return trash;
    default: return std::nullopt;
    }
}

PageBadgeCounts pageBadgeCounts(const Workspace& workspace)
{
    if (!workspace.recordsRead()) {
        if (std::optional<PageBadgeCounts> stored = storedCounts(workspace))
            return *stored;
    }
    PageBadgeCounts counts;
    const QString& projectID = workspace.projectID();
    for (const WorkspaceRecord& record : workspace.records())
        count(counts, record, projectID, 1);
    counts.trash = static_cast<int>(workspace.trashedRecords().size());
    return counts;
}

std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page)
{
    return pageBadgeCounts(workspace).of(page);
}

void PageBadgeTally::follow(const Workspace& workspace)
{
    const Workspace::RecordsChange& change = workspace.lastRecordsChange();
    if (m_stale || change.reload == m_reload)
        return;
    m_reload = change.reload;
    // Counts of another project, or of lists read afresh, say nothing about the lists now; nor
    // does a change that knows what left only by kind and id.
    if (change.whole || change.removedAsStored || workspace.projectID() != m_projectID) {
        m_stale = true;
        return;
    }
    for (const WorkspaceRecord& record : change.removed)
        count(m_counts, record, m_projectID, -1);
    for (const WorkspaceRecord& record : change.added)
        count(m_counts, record, m_projectID, 1);
    // Before the lists are read, the trash is counted by the change too.
    if (!workspace.recordsRead())
        m_counts.trash += change.trashedDelta;
}

void PageBadgeTally::countWhileOpening(Workspace& workspace)
{
    auto ahead = std::make_shared<Ahead>();
    const bool taken = workspace.whileOpening([ahead, &workspace] {
        // Lists read whole at the open are counted when first asked, as ever.
        if (workspace.recordsRead())
            return;
        ahead->counts = pageBadgeCounts(workspace);
        ahead->projectID = workspace.projectID();
        ahead->reload = workspace.lastRecordsChange().reload;
        ahead->counted = true;
    });
    if (taken)
        m_ahead = std::move(ahead);
}

bool PageBadgeTally::takeAhead(const Workspace& workspace)
{
    // Until the workspace is in, the opening thread may still be counting.
    if (!m_ahead || !workspace.isLoaded())
        return false;
    const std::shared_ptr<Ahead> ahead = std::exchange(m_ahead, {});
    if (!ahead->counted || workspace.recordsRead() || ahead->projectID != workspace.projectID()
        || ahead->reload != workspace.lastRecordsChange().reload)
        return false;
    m_counts = ahead->counts;
    m_projectID = ahead->projectID;
    m_reload = ahead->reload;
    m_stale = false;
    m_fromStore = true;
    return true;
}

const PageBadgeCounts& PageBadgeTally::counts(const Workspace& workspace)
{
    if (takeAhead(workspace))
        return m_counts;
    if (!workspace.recordsRead()) {
        // Counted from the store, then kept by the changes the workspace tells exactly; the first
        // count after the lists are read starts afresh from them.
        if (m_stale || workspace.projectID() != m_projectID || !m_fromStore) {
            m_counts = pageBadgeCounts(workspace);
            m_projectID = workspace.projectID();
            m_reload = workspace.lastRecordsChange().reload;
            m_stale = false;
            m_fromStore = true;
        }
        return m_counts;
    }
    if (std::exchange(m_fromStore, false))
        m_stale = true;
    if (m_stale || workspace.projectID() != m_projectID) {
        m_counts = pageBadgeCounts(workspace);
        m_projectID = workspace.projectID();
        m_reload = workspace.lastRecordsChange().reload;
        m_stale = false;
    }
    m_counts.trash = static_cast<int>(workspace.trashedRecords().size());
    return m_counts;
}

} // namespace quillmere
