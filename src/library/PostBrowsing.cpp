/*
 * Decides which records the drafts browser lists, in what order, and what each row shows of them.
 * browserRecords takes the source from candidates, passes each record through keepsCandidate and
 * then matches, and leaves the result in source order; sortRecords is a separate step. Listing
 * facts reach factsOf either from a whole record or from a store summary, and it shares draftHolds
 * and schedulingHolds with statusHolds, so a change to a status condition reaches both routes. The
 * functions keep no state between calls.
 */
#include "library/PostBrowsing.h"

#include "library/PostSearchTexts.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

#include <QCollator>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>

namespace quillmere::library {

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

// Upper-cases the first character after each run of white space and leaves the rest alone: "in
// review" becomes "In Review", but "in-review" becomes "In-review", as a hyphen starts no new
// word.
QString capitalisedWords(const QString& text)
{
    QString result = text;
    bool start = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return result;
}

} // namespace

QString displayLabel(WorkspaceDraftType type)
{
    switch (type) {
    case WorkspaceDraftType::post:
        return QStringLiteral("Social post");
    case WorkspaceDraftType::newsletter:
        return QStringLiteral("Newsletter");
    case WorkspaceDraftType::article:
        return QStringLiteral("X article");
    case WorkspaceDraftType::script:
        return QStringLiteral("YouTube script");
    case WorkspaceDraftType::linkedInArticle:
        return QStringLiteral("LinkedIn article");
    }
    // The switch has no default, so a compiler can warn when a type is added without a label; only
    // a value outside the enum gets here.
    return {};
}

// Only `all` departs from its raw value ("All drafts"). The other labels are the raw values
// themselves, so changing one of those changes the menu too.
QString menuLabel(PostBrowserFilter filter)
{
    return filter == PostBrowserFilter::all ? QStringLiteral("All statuses") : rawValue(filter);
}

DraftSort draftSortFromStored(const QString& stored) { return fromRaw<DraftSort>(stored).value_or(DraftSort::lastUpdated); }

QString typeKey(const WorkspaceRecord& record)
{
    // Only an article may be one; the kind is compared before any field is read.
    const bool linkedIn = record.kind == RecordKind::article && record.isLinkedInWritingArticle();
    return linkedIn ? rawValue(WorkspaceDraftType::linkedInArticle) : record.kind;
}

// None when the key is not in the raw value table of WorkspaceDraftType.
std::optional<WorkspaceDraftType> draftType(const WorkspaceRecord& record) { return fromRaw<WorkspaceDraftType>(typeKey(record)); }

QString browsedPlatform(const WorkspaceRecord& record)
{
    return record.kind == RecordKind::newsletter ? key("substack") : record[RecordField::platform];
}

QList<PostBrowserFilter> statuses(bool library, std::optional<WorkspaceDraftType> type)
{
    // A type of none equals neither of these, so outside the library a browser showing all types
    // is offered the scheduling filter.
    if (library || type == WorkspaceDraftType::script || type == WorkspaceDraftType::article)
        return {PostBrowserFilter::all, PostBrowserFilter::draft};
    return {PostBrowserFilter::all, PostBrowserFilter::draft, PostBrowserFilter::scheduling};
}

namespace {

// The status conditions of the draft and scheduling filters over the record's stored state word:
// `state` for the long documents, `status` for posts (the other one none).
bool draftHolds(bool longForm, std::optional<LongFormState> state, std::optional<ScheduleStatus> status)
{
    if (longForm)
        return isUnreleased(state);
    // A post is a draft by exclusion, so a status is tested against what rules it out. A missing
    // status differs from `skipped` and passes that last test.
    return !holdsASlot(status) && !mayAlreadyBeOut(status) && status != ScheduleStatus::skipped;
}

// The kind picks which of the two states is read, so a caller may pass none for the other. Kinds
// other than posts and newsletters get false.
bool schedulingHolds(const QString& kind, std::optional<LongFormState> state, std::optional<ScheduleStatus> status)
{
    if (kind == RecordKind::draft)
        return isReadyToSchedule(status);
    if (kind == RecordKind::newsletter)
        return isUnreleased(state);
    return false;
}

} // namespace

bool statusHolds(PostBrowserFilter filter, const WorkspaceRecord& record)
{
    const bool longForm = isLongFormKind(record.kind);
    switch (filter) {
    case PostBrowserFilter::all:
        return true;
    case PostBrowserFilter::ideas:
        return record.ideaStage() == IdeaStage::draft;
    // Ideas are not turned away here, unlike in factsOf; the listing relies on candidates() to
    // bring them only under the ideas filter.
    case PostBrowserFilter::draft:
        return longForm ? draftHolds(true, record.longFormState(), std::nullopt)
                        : draftHolds(false, std::nullopt, record.scheduleState());
    case PostBrowserFilter::scheduling:
        if (record.kind == RecordKind::draft)
            return schedulingHolds(record.kind, std::nullopt, record.scheduleState());
        // An article or script is refused by its kind, so its state is not read at all.
        return schedulingHolds(record.kind, record.kind == RecordKind::newsletter ? record.longFormState() : std::nullopt, std::nullopt);
    }
    return false;
}

namespace {

// The facts of a record of `kind` in its stored states; `articleOut` is whether an article has its
// link.
RecordFacts factsOf(const QString& kind, std::optional<WorkspaceDraftType> type, std::optional<LongFormState> state,
    std::optional<ScheduleStatus> status, std::optional<IdeaStage> stage, bool articleOut)
{
    const bool idea = kind == RecordKind::idea;
    const bool longForm = isLongFormKind(kind);
    RecordFacts facts;
    facts.type = type;
    // The filter's enum value is the index, so a new filter needs a larger `status` array as well
    // as its own line here.
    facts.status[size_t(PostBrowserFilter::all)] = true;
    facts.status[size_t(PostBrowserFilter::draft)] = !idea && draftHolds(longForm, state, status);
    facts.status[size_t(PostBrowserFilter::ideas)] = idea && stage == IdeaStage::draft;
    facts.status[size_t(PostBrowserFilter::scheduling)] = schedulingHolds(kind, state, status);
    // A missing state differs from `posted` and `published`, so a post without a status counts as
    // unpublished. An article must pass both tests, state and link. Ideas match none of the kinds
    // and stay false.
    facts.unpublished = kind == RecordKind::script || (kind == RecordKind::draft && status != ScheduleStatus::posted)
        || (kind == RecordKind::newsletter && state != LongFormState::published)
        || (kind == RecordKind::article && state != LongFormState::published && !articleOut);
    return facts;
}

} // namespace

RecordFacts recordFacts(const WorkspaceRecord& record)
{
    const QString& kind = record.kind;
    const bool idea = kind == RecordKind::idea;
    // Only the state word that the kind uses is read; the others stay none.
    std::optional<LongFormState> state;
    std::optional<ScheduleStatus> status;
    if (isLongFormKind(kind))
        state = record.longFormState();
    else if (!idea)
        status = record.scheduleState();
    const bool articleOut = kind == RecordKind::article && !record[RecordField::articleURL].isEmpty();
    return factsOf(kind, draftType(record), state, status, idea ? record.ideaStage() : std::nullopt, articleOut);
}

RecordFacts recordFacts(const RecordSummary& summary)
{
    // The summary cannot tell the article's link, so false is passed. This gives the right
    // `unpublished` only where summaryDecidesFacts holds; callers must ask it first.
    return factsOf(summary.kind, fromRaw<WorkspaceDraftType>(summary.typeKey), summary.longFormState,
        summary.scheduleState, summary.ideaStage, false);
}

bool summaryDecidesFacts(const RecordSummary& summary)
{
    // With the state `published`, `unpublished` is false whatever the link says. In any other
    // state the link would decide it, so the record has to be read.
    if (summary.kind == RecordKind::article)
        return summary.longFormState == LongFormState::published;
    return summary.kind != RecordKind::draft || !holdsASlot(summary.scheduleState);
}

bool matches(PostBrowserFilter filter, const WorkspaceRecord& record, const std::optional<QString>& platform,
    const QString& search)
{
    // Filled when matchesFolded first asks for the texts, and at most once per call, so a record
    // settled without them costs no folding. It is declared outside the lambda because the lambda
    // returns a reference into it.
    std::optional<SearchTexts> texts;
    return matchesFolded(filter, record, platform, foldedQuery(search), [&]() -> const SearchTexts& {
        if (!texts)
            texts = searchTexts(record);
        return *texts;
    });
}

bool keepsCandidate(const PostBrowserState& state, const WorkspaceRecord& record)
{
    if (state.type && draftType(record) != state.type)
        return false;
    // The bookmark is read only when the filter is on.
    return !state.bookmarkedOnly || record.isBookmarked();
}

QList<WorkspaceRecord> candidates(const Workspace& workspace, PostBrowserFilter filter)
{
    // The `all` filter goes to the drafts too, so it does not bring in ideas.
    return filter == PostBrowserFilter::ideas ? workspace.items(RecordKind::idea) : workspace.workspaceDrafts();
}

QList<WorkspaceRecord> browserRecords(const Workspace& workspace, const PostBrowserState& state)
{
    QList<WorkspaceRecord> result;
    for (const WorkspaceRecord& record : candidates(workspace, state.filter)) {
        // The type and bookmark tests come first, so a record they drop never has its search texts
        // worked out.
        if (keepsCandidate(state, record) && matches(state.filter, record, state.platform, state.search))
            result.append(record);
    }
    return result;
}

std::optional<qint64> updatedMoment(const WorkspaceRecord& record)
{
    const QJsonValue value = record.fields.value(RecordField::updatedAt);
    // A missing or non-string field is passed on as an empty text, leaving scheduleDate to decide
    // whether there is a date.
    const std::optional<QDateTime> date = scheduleDate(value.isString() ? value.toString() : QString());
    if (!date)
        return std::nullopt;
    return date->toMSecsSinceEpoch();
}

QCollator titleCollator()
{
    // The C locale has no collation rules (Qt compares code points there, digits and case included),
    // so a program started without a locale sorts titles by English rules.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Puts "Part 2" before "Part 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// For a title sort both facts must hold a title key, since the keys are dereferenced unchecked.
// Ties fall to the id, larger first, so records with different ids never compare equal and the
// order does not depend on how the input was arranged.
bool comesBefore(DraftSort sort, const SortFacts& a, const SortFacts& b)
{
    if (sort == DraftSort::title) {
        const int order = a.titleKey->compare(*b.titleKey);
        if (order != 0)
            return order < 0;
        return a.id > b.id;
    }
    // Records without a readable date go last in both date orders, `oldestUpdate` included.
    if (a.moment.has_value() != b.moment.has_value())
        return a.moment.has_value();
    if (!a.moment || *a.moment == *b.moment)
        return a.id > b.id;
    // For moments 1000 and 2000, `lastUpdated` puts 2000 first and `oldestUpdate` puts 1000 first.
    return sort == DraftSort::lastUpdated ? *a.moment > *b.moment : *a.moment < *b.moment;
}

void sortRecords(QList<WorkspaceRecord>& records, DraftSort sort)
{
    const QCollator collator = titleCollator();
    // Each record's facts are worked out once and sorted with its index, instead of being read
    // again at every comparison. Moments 1000, 3000, 2000 under `lastUpdated` leave the indices as
    // 1, 2, 0, and the records are then copied in that order.
    std::vector<std::pair<SortFacts, qsizetype>> facts;
    facts.reserve(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i)
        facts.emplace_back(sortFacts(records[i], sort, collator), i);
    std::sort(facts.begin(), facts.end(), [sort](const auto& a, const auto& b) { return comesBefore(sort, a.first, b.first); });
    QList<WorkspaceRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& fact : facts)
        sorted.append(records[fact.second]);
    records = std::move(sorted);
}

// Works out only what the given sort compares, so the facts must be compared under that same sort.
SortFacts sortFacts(const WorkspaceRecord& record, DraftSort sort, const QCollator& collator)
{
    SortFacts facts;
    facts.id = record.id();
    if (sort == DraftSort::title)
        facts.titleKey = collator.sortKey(record.title());
    else
        facts.moment = updatedMoment(record);
    return facts;
}

std::optional<WorkspaceRecord> currentRecord(const QList<WorkspaceRecord>& list, const std::optional<QString>& selection)
{
    if (list.isEmpty())
        return std::nullopt;
    if (selection) {
        for (const WorkspaceRecord& record : list) {
            if (record.id() == *selection)
                return record;
        }
    }
    // Also reached when the selected record has been filtered out. The selection itself is left as
    // it was, so it counts again once its record is listed.
    return list.first();
}

QString postBrowserIcon(const WorkspaceRecord& record)
{
    if (isLongFormKind(record.kind)) {
        const std::optional<WorkspaceDraftType> type = draftType(record);
        if (type == WorkspaceDraftType::newsletter)
            return key("envelope");
        if (type == WorkspaceDraftType::script)
            return key("play.rectangle");
        // Articles of both types end here, as does a long document without a known type.
        return key("doc.richtext");
    }
    // Video is tested before image, so a record with both shows as video; postBrowserStatus keeps
    // the same order. An idea gets its own symbol only when it has neither.
    if (record.fields.value(RecordField::video).isObject())
        return key("play.rectangle");
    if (record.fields.value(RecordField::image).isObject())
        return key("photo");
    if (record.kind == RecordKind::idea)
        return key("sparkles");
    return key("doc.text");
}

QString postBrowserStatus(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::idea)
        return QStringLiteral("Post idea");
    const std::optional<ScheduleStatus> status = record.scheduleState();
    // Stays for a missing status and for any status not named below.
    QString label = QStringLiteral("Draft");
    if (status == ScheduleStatus::queued)
        label = QStringLiteral("Scheduled");
    else if (status == ScheduleStatus::due)
        label = QStringLiteral("Time to post");
    else if (status == ScheduleStatus::posting)
        label = QStringLiteral("Posting");
    else if (status == ScheduleStatus::posted)
        label = QStringLiteral("Posted");
    else if (status == ScheduleStatus::skipped)
        label = QStringLiteral("Skipped");
    else if (status == ScheduleStatus::uncertain)
        label = QStringLiteral("Check publishing");
    QString suffix;
    if (record.fields.value(RecordField::video).isObject())
        suffix = QStringLiteral(" \u00B7 Video");
    else if (record.fields.value(RecordField::image).isObject())
        suffix = QStringLiteral(" \u00B7 Image");
    return platformName(record[RecordField::platform]) + QStringLiteral(" \u00B7 ") + label + suffix;
}

RowStatusLine rowStatusLine(const WorkspaceRecord& record)
{
    if (isLongFormKind(record.kind)) {
        const std::optional<WorkspaceDraftType> type = draftType(record);
        // Takes the stored state word itself, so a word the state enum does not know is still
        // shown. A newsletter whose state reads "ready" gives "Newsletter · Ready".
        const QString text = (type ? displayLabel(*type) : QString()) + QStringLiteral(" \u00B7 ")
            + capitalisedWords(record[RecordField::state]);
        // Among long documents only a script passes on its platform; the others get no mark.
        return {text, record.kind == RecordKind::script ? record[RecordField::platform] : QString()};
    }
    return {postBrowserStatus(record), record[RecordField::platform]};
}

RowFace rowFace(const WorkspaceRecord& record)
{
    // The values follow the field order of RowFace. Title and icon are both strings, so swapping
    // them would still compile.
    return {record.title(), postBrowserIcon(record), record.isBookmarked(), rowStatusLine(record)};
}

} // namespace quillmere::library
