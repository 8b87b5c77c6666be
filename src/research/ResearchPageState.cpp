/*
 * Keeps the research page's request and display values, and derives from workspace records what
 * the page shows: tabs, feeds, briefs, dated items, coverage and card texts. Changes to the state
 * are announced by changed, and by requestChanged as well when a new load is due. The derived
 * values are free functions that read the records they are given afresh; ReferenceSearch is the
 * exception and keeps folded text between calls. Stored JSON of an unexpected type is mostly
 * treated as missing, so a damaged record shows less instead of failing.
 */
#include "research/ResearchPageState.h"

#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillmere::research {

namespace {

const QLatin1StringView searchedAtKey{"searchedAt"};
const QLatin1StringView sourceKey{"source"};

// Missing, wrongly typed and empty values all come back as empty text. Where an empty string must
// be told from a missing one, optionalText is used.
QString textField(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<QString> optionalText(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A whole JSON number, or nothing: counts kept in any other form are not shown.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 2^63 itself is past the last 64-bit count; converting it would be undefined.
    if (!std::isfinite(number) || std::floor(number) != number || number < -0x1p63 || number >= 0x1p63)
        return std::nullopt;
    return qint64(number);
}

// The records of kind "discovery" of the selected project, newest search first (text order of
// "searchedAt", none last), ties kept in workspace order.
QList<WorkspaceRecord> newestSearchFirst(QList<WorkspaceRecord> records)
{
    // The comparison must stay strict: with ">=" two equal times would each come before the other,
    // which a sort does not allow. As text is compared, the order follows time as long as the
    // stamps share one format.
    std::stable_sort(records.begin(), records.end(), [](const WorkspaceRecord& a, const WorkspaceRecord& b) {
        return a[searchedAtKey] > b[searchedAtKey];
    });
    return records;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Converted to local time before the date is taken, so the day is the reader's: 23:30 UTC on May 1
// shows as May 2 in a zone two hours ahead.
QString abbreviatedDate(const QDateTime& moment)
{
    return QLocale().toString(moment.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

} // namespace

QStringList researchTabs()
{
    QStringList tabs{briefTab};
    for (const ResearchPlatform platform : allResearchPlatforms)
        tabs << rawValue(platform);
    return tabs;
}

QString tabLabel(const QString& tab)
{
    return tab == briefTab ? QStringLiteral("Last 30 Days") : platformName(tab);
}

// A tab that names no research platform reads the X feed. feed and replyOffered both rely on this.
QString feedPlatform(const QString& tab)
{
    return fromRaw<ResearchPlatform>(tab) ? tab : rawValue(ResearchPlatform::x);
}

// Instagram and LinkedIn keep themselves as the destination; other tabs lead to X, the news tab
// among them.
QString destinationAfter(const QString& tab)
{
    const std::optional<ResearchPlatform> platform = fromRaw<ResearchPlatform>(tab);
    if (platform == ResearchPlatform::instagram || platform == ResearchPlatform::linkedin)
        return tab;
    return rawValue(ResearchPlatform::x);
}

bool tabReady(const QString& tab, const ResearchCredentials& credentials)
{
    // A tab that is no platform is treated like news, which needs no credentials, so the brief tab
    // can be searched without a key.
    switch (fromRaw<ResearchPlatform>(tab).value_or(ResearchPlatform::news)) {
    case ResearchPlatform::x: return credentials.hasX || credentials.hasApify;
    case ResearchPlatform::instagram:
    case ResearchPlatform::linkedin: return credentials.hasApify;
    case ResearchPlatform::news: return true;
    }
    return true;
}

// --- the state -----------------------------------------------------------------------------------

void ResearchPageState::chooseTab(const QString& tab)
{
    // Choosing the open tab again changes nothing; in particular it keeps the refresh id in the
    // request and starts no new load.
    if (tab == m_request.tab)
        return;
    // The refresh id is dropped, so the new tab may show its saved results. A refresh asked for on
    // one tab does not carry over to the next.
    m_request = SearchRequest{tab, std::nullopt};
    m_destination = destinationAfter(tab);
    // Both members are set before the first signal, so a listener that reads the state sees the
    // new tab together with its destination.
    Q_EMIT changed();
    Q_EMIT requestChanged();
}

void ResearchPageState::requestRefresh()
{
    // A fresh id makes the request unequal to the one before, even on the same tab. Loads compare
    // requests, so one started earlier no longer counts as the page's.
    m_request.refresh = QUuid::createUuid();
    Q_EMIT changed();
    Q_EMIT requestChanged();
}

// Defines a setter that stays silent when the value is unchanged, which keeps listeners that write
// the same value back from looping. None of these setters emits requestChanged, so typing a topic
// or picking a brief starts no search.
#define QUILLMERE_RESEARCH_SETTER(Type, Setter, member)                                                           \
    void ResearchPageState::Setter(Type value)                                                                    \
    {                                                                                                             \
        if (member == value)                                                                                      \
            return;                                                                                               \
        member = value;                                                                                           \
        Q_EMIT changed();                                                                                         \
    }
QUILLMERE_RESEARCH_SETTER(const QString&, setDestination, m_destination)
QUILLMERE_RESEARCH_SETTER(const QList<SourceProgress>&, setSourceProgress, m_sourceProgress)
QUILLMERE_RESEARCH_SETTER(const std::optional<QString>&, setSearchError, m_searchError)
QUILLMERE_RESEARCH_SETTER(bool, setShowsReferenceHelp, m_showsReferenceHelp)
QUILLMERE_RESEARCH_SETTER(const QString&, setReferenceSearch, m_referenceSearch)
QUILLMERE_RESEARCH_SETTER(const QString&, setRecentTopic, m_recentTopic)
QUILLMERE_RESEARCH_SETTER(const std::optional<QString>&, setSelectedBriefID, m_selectedBriefID)
QUILLMERE_RESEARCH_SETTER(const ResearchCredentials&, setCredentials, m_credentials)
#undef QUILLMERE_RESEARCH_SETTER

void ResearchPageState::setSearching(bool searching)
{
    // Ending a search also clears the progress rows. If the flag is already false but one row is
    // left, the call goes on, clears the row and emits changed; if nothing is left to clear, it
    // returns here.
    if (m_searching == searching && (searching || m_sourceProgress.isEmpty()))
        return;
    m_searching = searching;
    if (!searching)
        m_sourceProgress.clear();
    Q_EMIT changed();
}

void ResearchPageState::reset()
{
    // Must be worked out before the request is overwritten. requestChanged is then emitted just
    // when the request was not the starting one, while changed is emitted in either case. The
    // credentials are not reset, since they do not depend on what the page shows.
    const bool newRequest = !(m_request == SearchRequest{});
    m_request = SearchRequest{};
    m_destination = QStringLiteral("x");
    m_searching = false;
    m_sourceProgress.clear();
    m_searchError.reset();
    m_showsReferenceHelp = false;
    m_referenceSearch.clear();
    m_recentTopic.clear();
    m_selectedBriefID.reset();
    Q_EMIT changed();
    if (newRequest)
        Q_EMIT requestChanged();
}

// --- derived values --------------------------------------------------------------------------------

std::optional<WorkspaceRecord> feed(const Workspace& workspace, const QString& tab)
{
    // The first record in workspace order wins. The platform must be stored as a string, so a
    // record without one matches no tab.
    const QString platform = feedPlatform(tab);
    for (const WorkspaceRecord& record : workspace.items(RecordKind::discovery)) {
        const QJsonValue value = record.fields.value(RecordField::platform);
        if (value.isString() && value.toString() == platform)
            return record;
    }
    return std::nullopt;
}

QList<QJsonObject> itemsOf(const std::optional<WorkspaceRecord>& record)
{
    if (!record)
        return {};
    const QJsonValue value = record->fields.value(RecordField::items);
    if (!value.isArray())
        return {};
    QList<QJsonObject> items;
    for (const QJsonValue& entry : value.toArray()) {
        // One entry that is not an object makes the whole list count as empty, not just that
        // entry. A feed like this then shows no items, and the loader does not reuse it.
        if (!entry.isObject())
            return {};
        items << entry.toObject();
    }
    return items;
}

// The feed's own topic list comes first, then the topics of its items, and the first appearance of
// a topic fixes its place. Listed "AI", "Design" with items on "Design", "Law" gives "AI",
// "Design", "Law".
QStringList topicsOf(const std::optional<WorkspaceRecord>& feed)
{
    QStringList topics;
    if (!feed)
        return topics;
    const QJsonValue listed = feed->fields.value(QStringLiteral("topics"));
    QStringList candidates;
    if (listed.isArray()) {
        const QJsonArray array = listed.toArray();
        // A single entry that is not a string sets the whole stored list aside; the topics then
        // come from the items alone.
        if (std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); })) {
            for (const QJsonValue& v : array)
                candidates << v.toString();
        }
    }
    for (const QJsonObject& item : itemsOf(feed)) {
        if (const std::optional<QString> topic = optionalText(item, RecordField::topic))
            candidates << *topic;
    }
    for (const QString& topic : candidates) {
        // Compared with case, so "AI" and "ai" are two topics.
        if (!topic.isEmpty() && !topics.contains(topic))
            topics << topic;
    }
    return topics;
}

// Starter briefs are stored under another platform, "research-starter", and do not appear here.
// Callers take the first entry as the newest brief.
QList<WorkspaceRecord> recentBriefs(const Workspace& workspace)
{
    QList<WorkspaceRecord> briefs;
    for (const WorkspaceRecord& record : workspace.items(RecordKind::discovery)) {
        if (record[RecordField::platform] == briefTab)
            briefs << record;
    }
    return newestSearchFirst(briefs);
}

std::optional<WorkspaceRecord> recentBrief(const QList<WorkspaceRecord>& briefs, const std::optional<QString>& selectedID)
{
    // A selected id that is not in the list, perhaps because its brief was removed, falls through
    // to the newest brief.
    if (selectedID) {
        for (const WorkspaceRecord& brief : briefs) {
            if (brief.id() == *selectedID)
                return brief;
        }
    }
    if (briefs.isEmpty())
        return std::nullopt;
    return briefs.first();
}

std::optional<QString> savedTopic(const Workspace& workspace)
{
    const QJsonValue stored = workspace.settings().value(QStringLiteral("researchTopic:") + workspace.projectID());
    // A stored string wins even if it is empty. The title of the newest brief stands in when
    // nothing is stored for this project.
    if (stored.isString())
        return stored.toString();
    const QList<WorkspaceRecord> briefs = recentBriefs(workspace);
    if (briefs.isEmpty())
        return std::nullopt;
    return briefs.first().title();
}

QString foldForSearch(const QString& text)
{
    // Decomposed, without the combining marks, and case-folded: "Café" and "CAFE" meet as "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Decomposition has split "é" into "e" and a combining mark, so leaving out the marks
        // keeps the bare letter. The compatibility form also splits ligatures: "ﬁ" becomes "fi".
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    return folded.toCaseFolded();
}

QList<WorkspaceRecord> references(const Workspace& workspace, const QString& search)
{
    // The search object lives for this call alone, so its folded text is not reused. A caller that
    // filters at each keystroke gains from keeping its own ReferenceSearch.
    ReferenceSearch once;
    return once.filter(workspace.items(RecordKind::source), search);
}

// Folding long texts is the costly part, so the folded title and text of each record are kept by
// id and used again while the record's update time stays the same. The query is folded the same
// way, which lets a plain substring test ignore accents and case.
QList<WorkspaceRecord> ReferenceSearch::filter(const QList<WorkspaceRecord>& references, const QString& search)
{
    const QString query = foldForSearch(search.trimmed());
    // Nothing to search for returns the full list and leaves the kept text alone, so clearing the
    // field does not cost the next search its folding.
    if (query.isEmpty())
        return references;
    // Text without accents needs no folding beyond letter case, which most references are.
    const auto fold = [](const QString& text) { return isAscii(text) ? text.toLower() : foldForSearch(text); };
    // Collects the entries used in this call. Records that are no longer passed in drop out, which
    // keeps the store from growing with deleted references.
    QHash<QString, Folded> kept;
    kept.reserve(references.size());
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& record : references) {
        const QString id = record.id();
        const QString updatedAt = record[RecordField::updatedAt];
        auto known = m_folded.find(id);
        // The end test has to come first, as the others read through the iterator. Without an
        // update time a change could not be noticed, so such a record is folded again at each
        // call.
        if (known == m_folded.end() || known->updatedAt != updatedAt || updatedAt.isEmpty())
            known = m_folded.insert(id, Folded{updatedAt, fold(record.title()), fold(record[RecordField::text])});
        // The query is matched as one piece, inner spaces included: "paper cup" does not find a
        // text with "cup of paper".
        if (known->title.contains(query) || known->text.contains(query))
            found << record;
        kept.insert(id, *known);
    }
    // Replaced after the loop because the iterators used in it point into the old table.
    m_folded = std::move(kept);
    return found;
}

QList<QJsonObject> datedItems(const std::optional<WorkspaceRecord>& record, const QDateTime& now)
{
    QList<QJsonObject> dated;
    for (const QJsonObject& item : itemsOf(record)) {
        const QJsonValue source = item.value(sourceKey);
        // An item without a source object or a readable posting time has no known age and is left
        // out.
        const std::optional<QString> postedAt = source.isObject() ? optionalText(source.toObject(), RecordField::postedAt)
                                                                  : std::nullopt;
        const std::optional<QDateTime> posted = postedAt ? scheduleDate(*postedAt) : std::nullopt;
        if (!posted)
            continue;
        const qint64 age = posted->msecsTo(now);
        // 2,592,000,000 ms is thirty days, and both ends count. A posting time after now gives a
        // negative age and is refused.
        if (age >= 0 && age <= 2'592'000'000LL)
            dated << item;
    }
    return dated;
}

std::optional<QUrl> sourceURL(const QString& text)
{
    // The scheme as written: QUrl lower-cases it, and "HTTPS:" is no link this page opens.
    const QUrl url(text, QUrl::StrictMode);
    if (!text.startsWith(QLatin1String("https:")) || !url.isValid() || url.scheme() != QLatin1String("https")
        || url.host().isEmpty() || !url.userName().isEmpty()
        || !url.password().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<WorkspaceRecord> fallbackRecord(const Workspace& workspace, const std::optional<QString>& shownBriefID,
                                              const QDateTime& now)
{
    QList<WorkspaceRecord> candidates;
    for (const WorkspaceRecord& record : workspace.items(RecordKind::discovery)) {
        // The brief on display is left out, since the fallback is shown in addition to it. Without
        // a shown brief every discovery record is a candidate.
        if (!shownBriefID || record.id() != *shownBriefID)
            candidates << record;
    }
    // Sorting comes first, so the most recent search that still has a dated item is returned;
    // newer ones with nothing dated are passed over.
    for (const WorkspaceRecord& record : newestSearchFirst(candidates)) {
        if (!datedItems(record, now).isEmpty())
            return record;
    }
    return std::nullopt;
}

QString fallbackHeading(const WorkspaceRecord& record)
{
    const QString platform = record[RecordField::platform];
    if (platform == QLatin1String("research-starter"))
        return QStringLiteral("Browse recent technology sources");
    // A record that belongs to no research platform, such as a brief, is named by its title.
    const QString name = fromRaw<ResearchPlatform>(platform) ? platformName(platform) : record.title();
    return QStringLiteral("Previous results \u00b7 ") + name;
}

QStringList coverageLabels(const WorkspaceRecord& brief)
{
    QStringList labels;
    const QJsonValue coverage = brief.fields.value(QStringLiteral("coverage"));
    for (const QJsonValue& entry : coverage.toArray()) {
        const QJsonObject object = entry.toObject();
        const std::optional<QString> platform = optionalText(object, RecordField::platform);
        const std::optional<QString> status = optionalText(object, RecordField::status);
        // An entry needs both a platform and a status. One without either is skipped, and the
        // remaining labels keep their order.
        if (!platform || !status)
            continue;
        // A missing or unusable count is shown as 0. With status "imported" and count 3, the entry
        // for "X" becomes "X (3 imported)".
        const QString count = QString::number(wholeNumber(object.value(QStringLiteral("count"))).value_or(0));
        QString detail;
        // The known statuses get their own wording; an unknown one is shown as stored, so a new
        // status still produces a label.
        if (*status == QLatin1String("searched"))
            detail = count;
        else if (*status == QLatin1String("imported"))
            detail = count + QStringLiteral(" imported");
        else if (*status == QLatin1String("7-day search"))
            detail = count + QStringLiteral(" \u00b7 7-day search");
        else if (*status == QLatin1String("unavailable"))
            detail = QStringLiteral("setup needed");
        else if (*status == QLatin1String("failed"))
            detail = QStringLiteral("couldn\u2019t load");
        else
            detail = *status;
        labels << *platform + QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    return labels;
}

std::optional<QString> coverageFailureNote(const WorkspaceRecord& brief)
{
    QStringList failed;
    for (const QJsonValue& entry : brief.fields.value(QStringLiteral("coverage")).toArray()) {
        const QJsonObject object = entry.toObject();
        const std::optional<QString> platform = optionalText(object, RecordField::platform);
        // A missing status is an empty optional and never equals "failed", so such entries add
        // nothing to the note.
        if (platform && optionalText(object, RecordField::status) == QStringLiteral("failed"))
            failed << *platform;
    }
    if (failed.isEmpty())
        return std::nullopt;
    // The names are joined in coverage order, so failures of X and Reddit begin the note with
    // "Couldn’t load X, Reddit".
    return QStringLiteral("Couldn\u2019t load ") + failed.join(QStringLiteral(", "))
        + QStringLiteral(". If a connected source keeps failing, check its token and access in Settings \u2192 API keys, "
                         "then refresh.");
}

// --- cards -------------------------------------------------------------------------------------------

QJsonObject sourceOf(const QJsonObject& item)
{
    // An item without a source object gives an empty object, in which the card functions below
    // find no fields.
    return item.value(sourceKey).toObject();
}

QString cardTitle(const QJsonObject& item)
{
    // The default replaces a headline that is missing or not a string; an empty string is kept as
    // the title.
    return optionalText(item, QLatin1StringView("headline")).value_or(QStringLiteral("Research idea"));
}

bool referenceSaved(const Workspace& workspace, const QJsonObject& source)
{
    const QString url = textField(source, RecordField::url);
    // Needed because a saved reference may have no address: two empty texts would be equal, and a
    // source without a link would show as saved.
    if (url.isEmpty())
        return false;
    const QList<WorkspaceRecord> saved = workspace.items(RecordKind::source);
    return std::any_of(saved.cbegin(), saved.cend(), [&](const WorkspaceRecord& record) {
        return record[RecordField::url] == url;
    });
}

bool replyOffered(const QString& tab, const QJsonObject& source)
{
    // Through feedPlatform, a tab that names no platform passes this test too. The address then
    // decides, so a brief can offer replies on the X posts among its sources.
    if (feedPlatform(tab) != rawValue(ResearchPlatform::x))
        return false;
    return x_quote_composer::postURL(textField(source, RecordField::url)).has_value();
}

QString excerptLabel(const QString& tab)
{
    if (tab == briefTab)
        return QStringLiteral("Read source excerpt");
    if (tab == rawValue(ResearchPlatform::news))
        return QStringLiteral("Read headline");
    return QStringLiteral("Read source post");
}

// Builds the line of facts in a fixed order: origin (brief tab only), author, date, then counts.
// Parts that are not stored are left out instead of being shown empty.
QStringList sourceFacts(const QString& tab, const QJsonObject& source)
{
    QStringList facts;
    if (tab == briefTab) {
        if (const std::optional<QString> origin = optionalText(source, RecordField::origin))
            facts << *origin;
    }
    const QString author = textField(source, RecordField::author);
    if (!author.isEmpty())
        facts << author;
    // A stored day takes precedence and is shown as it is, without a time of day. Otherwise the
    // posting time is shown in local time, if it can be read.
    if (const std::optional<QString> day = optionalText(source, QLatin1StringView("publishedDay"))) {
        facts << *day;
    } else if (const std::optional<QDateTime> posted = scheduleDate(textField(source, RecordField::postedAt))) {
        facts << abbreviatedDate(*posted) + QStringLiteral(", ")
                + QLocale().toString(posted->toLocalTime().time(), QLocale::ShortFormat);
    }
    // Headlines end here: the news tab shows no counts even if the source has some.
    if (tab == rawValue(ResearchPlatform::news))
        return facts;
    const QString origin = textField(source, RecordField::origin).toLower();
    // The origin is the label a brief source stored ("Hacker News"), not a platform key.
    const std::pair<const char*, const char*> likesWords[]{{"reddit", "upvotes"}, {"hacker news", "points"}, {"github", "reactions"}};
    // Other origins, and sources without one, use "likes". A source from "GitHub" with 1250 reads
    // "1,250 reactions" in an English locale, as the origin was lower-cased before the comparison.
    QString likesWord = QStringLiteral("likes");
    for (const auto& [label, word] : likesWords) {
        if (origin == QLatin1StringView(label))
            likesWord = QLatin1StringView(word);
    }
    const std::pair<const char*, QString> counts[]{
        {"likes", likesWord}, {"reposts", QStringLiteral("reposts")}, {"replies", QStringLiteral("replies")},
        {"views", QStringLiteral("views")}};
    for (const auto& [key, word] : counts) {
        // A count of 0 is shown, while a missing or fractional one is left out.
        if (const std::optional<qint64> count = wholeNumber(source.value(QLatin1StringView(key))))
            facts << QLocale().toString(*count) + QLatin1Char(' ') + word;
    }
    return facts;
}

QJsonObject referenceItem(const QJsonObject& source, const QJsonObject& item)
{
    // A title of spaces counts as missing. A source with a real title is returned unchanged,
    // spaces around it included.
    if (!textField(source, RecordField::title).trimmed().isEmpty())
        return source;
    // The title goes into a copy, so the caller's source stays as stored. The item's headline is
    // used if it has one, otherwise a fixed text, so the result has a title in each case.
    QJsonObject titled = source;
    const QString headline = textField(item, QLatin1StringView("headline")).trimmed();
    titled.insert(RecordField::title, headline.isEmpty() ? QStringLiteral("Research source") : headline);
    return titled;
}

} // namespace quillmere::research
