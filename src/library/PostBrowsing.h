#pragma once
// The drafts browser's rules without a view: the five draft types it lists, its status filters and
// sort orders, the state one browser keeps, which records match, and the icon and status line each
// row shows. Everything reads the workspace's in-memory records; nothing here writes.

#include "base/RawValues.h"
#include "workspace/WorkspaceRecord.h"

#include <QCollator>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {

class Workspace;
struct RecordSummary;

namespace library {

enum class WorkspaceDraftType { post, newsletter, article, script, linkedInArticle };
inline constexpr std::array<WorkspaceDraftType, 5> allDraftTypes{WorkspaceDraftType::post,
    WorkspaceDraftType::newsletter, WorkspaceDraftType::article, WorkspaceDraftType::script,
    WorkspaceDraftType::linkedInArticle};

enum class PostBrowserFilter { all, draft, ideas, scheduling };

enum class DraftSort { lastUpdated, oldestUpdate, title };
inline constexpr std::array<DraftSort, 3> allDraftSorts{DraftSort::lastUpdated, DraftSort::oldestUpdate, DraftSort::title};

} // namespace library

template <> struct RawValueTable<library::WorkspaceDraftType> {
    static constexpr RawValue<library::WorkspaceDraftType> values[]{{library::WorkspaceDraftType::post, u"draft"},
        {library::WorkspaceDraftType::newsletter, u"newsletter"}, {library::WorkspaceDraftType::article, u"article"},
        {library::WorkspaceDraftType::script, u"script"},
        {library::WorkspaceDraftType::linkedInArticle, u"linkedin-article"}};
};
template <> struct RawValueTable<library::PostBrowserFilter> {
    static constexpr RawValue<library::PostBrowserFilter> values[]{{library::PostBrowserFilter::all, u"All drafts"},
        {library::PostBrowserFilter::draft, u"Draft"}, {library::PostBrowserFilter::ideas, u"Post ideas"},
        {library::PostBrowserFilter::scheduling, u"Ready to schedule"}};
};
template <> struct RawValueTable<library::DraftSort> {
    static constexpr RawValue<library::DraftSort> values[]{{library::DraftSort::lastUpdated, u"Last updated"},
        {library::DraftSort::oldestUpdate, u"Oldest update"}, {library::DraftSort::title, u"Title A\u2013Z"}};
};

namespace library {

QString displayLabel(WorkspaceDraftType type);
// The filter's label in the filter menu ("All statuses" for `all`).
QString menuLabel(PostBrowserFilter filter);
// A stored sort choice; anything unrecognised sorts by last update.
DraftSort draftSortFromStored(const QString& stored);

// "linkedin-article" for a LinkedIn writing-only article, else the record's kind.
QString typeKey(const WorkspaceRecord& record);
std::optional<WorkspaceDraftType> draftType(const WorkspaceRecord& record);
// The platform key the platform filter compares: "substack" for a newsletter.
QString browsedPlatform(const WorkspaceRecord& record);

// What one browser keeps while it shows one project on one page.
struct PostBrowserState {
    bool library = false;
    std::optional<QString> selection;
    std::optional<WorkspaceDraftType> type;
    PostBrowserFilter filter = PostBrowserFilter::all;
    std::optional<QString> platform;
    QString search;
    bool bookmarkedOnly = false;
    DraftSort draftSort = DraftSort::lastUpdated;
    bool operator==(const PostBrowserState&) const = default;
};

// The filters the filter menu offers (never `ideas`, which has its own entry).
QList<PostBrowserFilter> statuses(bool library, std::optional<WorkspaceDraftType> type);
// Only the status condition of a filter, without search or platform.
bool statusHolds(PostBrowserFilter filter, const WorkspaceRecord& record);
// What every listing of the browser asks of one record, each stored field read once (the
// platform and the bookmark only some listings ask, and are read apart).
struct RecordFacts {
    std::optional<WorkspaceDraftType> type;
    // statusHolds of each filter, by the filter's value, for the filters a record of its kind is
    // listed under: ideas only under the ideas filter and `all`, drafts never under the ideas
    // filter (the entries for the others are false).
    std::array<bool, 4> status{};
    // One of the unpublished drafts Workspace::workspaceDrafts gives, whatever its project.
    bool unpublished = false;
};
RecordFacts recordFacts(const WorkspaceRecord& record);
// The same facts from the record's summary in the store, when summaryDecidesFacts: a summary does
// not hold an article's link (which makes an unpublished article one that went out) nor a
// draft's old LinkedIn article id (with which the lists show a draft holding a slot as ready), so
// for such records only the record itself tells.
RecordFacts recordFacts(const RecordSummary& summary);
bool summaryDecidesFacts(const RecordSummary& summary);
// The filter, the platform key and the search text (trimmed here) against one record.
bool matches(PostBrowserFilter filter, const WorkspaceRecord& record, const std::optional<QString>& platform,
    const QString& search);
// The records the browser lists, in source order: its type, bookmark filter, status filter,
// platform and search.
QList<WorkspaceRecord> browserRecords(const Workspace& workspace, const PostBrowserState& state);
// The same records in the order of `sort`.
void sortRecords(QList<WorkspaceRecord>& records, DraftSort sort);
// The type and bookmark rules a record passes before the filter is asked.
bool keepsCandidate(const PostBrowserState& state, const WorkspaceRecord& record);
// Ideas of the selected project for the ideas filter, else its unpublished drafts.
QList<WorkspaceRecord> candidates(const Workspace& workspace, PostBrowserFilter filter);

// What a sort compares of one record.
struct SortFacts {
    QString id;
    std::optional<qint64> moment;
    std::optional<QCollatorSortKey> titleKey;
};
// Locale-aware, case-insensitive, digits compared by value.
QCollator titleCollator();
std::optional<qint64> updatedMoment(const WorkspaceRecord& record);
SortFacts sortFacts(const WorkspaceRecord& record, DraftSort sort, const QCollator& collator);
bool comesBefore(DraftSort sort, const SortFacts& a, const SortFacts& b);

// The shown record: the selected one when listed, else the first; none for an empty list.
std::optional<WorkspaceRecord> currentRecord(const QList<WorkspaceRecord>& list, const std::optional<QString>& selection);

// The symbol of a row's icon.
QString postBrowserIcon(const WorkspaceRecord& record);
// The status text of a row ("X · Scheduled · Image", "Post idea").
QString postBrowserStatus(const WorkspaceRecord& record);
// A row's second line: the text, beside the mark of `platform` when that is not empty.
struct RowStatusLine {
    QString text;
    QString platform;
    bool operator==(const RowStatusLine&) const = default;
};
RowStatusLine rowStatusLine(const WorkspaceRecord& record);
// All a row of the list shows of its record: a record written again with the same face leaves
// its row as it is painted.
struct RowFace {
    QString title;
    QString icon;
    bool bookmarked = false;
    RowStatusLine status;
    bool operator==(const RowFace&) const = default;
};
RowFace rowFace(const WorkspaceRecord& record);

} // namespace library
} // namespace quillmere
