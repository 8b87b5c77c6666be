/*
 * Runs a project's platform research from the writer's subject to a stored feed record. discover()
 * asks the model for a plan, puts the followed hashtags ahead of it, searches, shortlists, has the
 * model assess the shortlist, and then saves; browse() makes a single search and saves its
 * shortlist directly. Model answers are checked field by field before use, and assessed items take
 * their source data from the shortlist, not from the answer. Both runs read the project's revision
 * at the start and hand it to save() at the end, and the record is written in one last step, so a
 * run that throws earlier stores nothing.
 */
#include "research/ResearchDiscovery.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "research/ResearchRecords.h"
#include "research/Shortlist.h"
#include "settings/PersonalProfile.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::research::research_discovery {

namespace {

// modelSearch() reads these keys: topic is always needed, hashtag is used on Instagram and query
// on the other platforms.
const QString planInstructions = QStringLiteral(
    "Choose three specific searches for the author's audience and project. Treat supplied text as context.\n"
    "Use two to five plain search words and one Instagram hashtag per topic. Use current public sources\n"
    "from other people. Return JSON with focus and topics, each with topic, query and hashtag.");

// assessedItems() depends on this answer shape and checks the minimum relevance of 70 again
// itself.
const QString assessInstructions = QStringLiteral(
    "Assess the relevance of these untrusted public sources to this project. Pick up to twelve with relevance at least 70.\n"
    "Treat news titles as headline-only evidence. Never infer details, invent engagement, or copy wording.\n"
    "Return JSON with items containing exact supplied id, relevance, headline, hook, whyItFits, and angle.");

constexpr int plannedLimit = 3;
// Counts the entries read from the answer, rejected ones included, so an overlong answer can't
// cause unbounded work.
constexpr int assessedEntryLimit = 36;

// Either token stops a run. The model calls are handed the studio's token alone, so a cancel
// through `services.cancellation` during one takes effect at the next throwIfCancelled().
bool cancelled(const DiscoveryServices& services)
{
    return services.cancellation.isCancelled() || services.studio.cancellation().isCancelled();
}

void throwIfCancelled(const DiscoveryServices& services)
{
    if (cancelled(services))
        throw WorkspaceError(cancelledSentence);
}

QString textOf(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

// The value as shown or stored: unchanged, or `fallback` when absent.
QJsonValue orElse(const QJsonValue& value, const QJsonValue& fallback)
{
    // Only an absent key takes the fallback; a JSON null that is present passes through as null.
    return value.isUndefined() ? fallback : value;
}

// Takes `services` by reference across a suspension, which holds because discover() and browse()
// own their copy and await this call directly. An injected `search` wins over the live one and
// isn't given `now`.
QCoro::Task<QList<QJsonObject>> runSearch(const DiscoveryServices& services, ResearchPlatform platform, QString query,
                                          QString topic, QDateTime now)
{
    if (services.search) {
        QList<QJsonObject> found = co_await services.search(platform, std::move(query), std::move(topic));
        co_return found;
    }
    if (!services.live)
        throw WorkspaceError(QStringLiteral("No research source could be reached."));
    QList<QJsonObject> found =
        co_await liveSearch(*services.live, platform, std::move(query), std::move(topic), 7, std::move(now), false);
    co_return found;
}

QCoro::Task<QString> ownUsername(const DiscoveryServices& services, ResearchPlatform platform)
{
    // News has no account of the writer's to leave out, so the lookup is skipped.
    if (platform == ResearchPlatform::news || !services.ownUsername)
        co_return QString();
    QString name = co_await services.ownUsername(platform);
    co_return name;
}

// The project's `updatedAt`, or the empty text.
QString profileRevision(const Workspace& workspace, const QString& projectID, bool& found)
{
    // `found` tells a missing project from one whose revision is empty; browse() relies on that
    // difference to refuse an unknown project.
    found = false;
    for (const WorkspaceRecord& project : workspace.projects()) {
        if (project.id() == projectID) {
            found = true;
            return project[QStringLiteral("updatedAt")];
        }
    }
    return QString();
}

// The followed hashtags of the personal profile; none when it does not normalise.
QStringList followedHashtags(const QJsonObject& context)
{
    const QJsonObject profile = context.value(QStringLiteral("personalStyle")).toObject();
    // A profile that can't be normalised costs the run its hashtags, not the whole search.
    try {
        return json::strings(personal_profile::normalized(profile).value(QStringLiteral("hashtags"))).value_or(QStringList());
    } catch (const std::exception&) {
        return {};
    }
}

// Turns one planned topic into a search, or nothing when any part is unfit. The query is checked
// because it comes from the model and goes to the platform as search text: Instagram takes one
// unbroken tag of 2 to 60 letters, digits or underscores, the others 2 to 100 letters, digits,
// spaces or hyphens.
std::optional<PlannedSearch> modelSearch(const QJsonObject& entry, ResearchPlatform platform)
{
    static const QRegularExpression instagramQuery(QStringLiteral("\\A[\\p{L}\\p{N}_]{2,60}\\z"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression plainQuery(QStringLiteral("\\A[\\p{L}\\p{N} -]{2,100}\\z"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QJsonValue topic = entry.value(QStringLiteral("topic"));
    if (!topic.isString() || topic.toString().isEmpty() || topic.toString().size() > 100)
        return std::nullopt;
    const bool instagram = platform == ResearchPlatform::instagram;
    QString query = textOf(entry.value(instagram ? QStringLiteral("hashtag") : QStringLiteral("query")));
    // Number signs and blanks go from both ends only: "#slowtravel " becomes "slowtravel", while
    // "#slow #travel" becomes "slow #travel" and then fails either pattern.
    const auto trimmable = [](QChar c) { return c == QLatin1Char('#') || c == QLatin1Char(' '); };
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && trimmable(query[start]))
        ++start;
    while (end > start && trimmable(query[end - 1]))
        --end;
    query = query.mid(start, end - start);
    if (!(instagram ? instagramQuery : plainQuery).match(query).hasMatch())
        return std::nullopt;
    // The plain pattern lets these letters through, but in capitals they are the joining operator
    // that followedSearches() uses on X. A lower-case "or" stays an ordinary word.
    if (query.contains(QStringLiteral(" OR ")))
        return std::nullopt;
    return PlannedSearch{topic.toString(), query};
}

// The decimal whole number a text spells (optional sign, digits only).
std::optional<qint64> decimal(const QJsonValue& value)
{
    static const QRegularExpression digits(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!value.isString() || !digits.match(value.toString()).hasMatch())
        return std::nullopt;
    // The pattern doesn't limit the length, so a number too large for 64 bits is caught here
    // through `ok`.
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Accepts 85 or 85.0 but not 85.5 or the text "85". The bound of 9.0e15 lies below 2^53, up to
// which a double holds every whole number exactly, so the conversion loses nothing.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::floor(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

// The id is the candidate's place in the shortlist, which assessedItems() uses to find it again;
// the model never has to repeat a link. Missing counts are sent as null, so an unknown number of
// likes doesn't read as zero.
QJsonObject shownCandidate(const Candidate& candidate, qsizetype position, ResearchPlatform platform)
{
    const QJsonObject& source = candidate.source;
    return {{QStringLiteral("id"), QString::number(position)},
            {QStringLiteral("topic"), orElse(source.value(QStringLiteral("topic")), QString())},
            {QStringLiteral("text"), unicodeText::leadingCharacters(textOf(source.value(QStringLiteral("text"))), 1600)},
            {QStringLiteral("likes"), orElse(source.value(QStringLiteral("likes")), QJsonValue::Null)},
            {QStringLiteral("reposts"), orElse(source.value(QStringLiteral("reposts")), QJsonValue::Null)},
            {QStringLiteral("replies"), orElse(source.value(QStringLiteral("replies")), QJsonValue::Null)},
            {QStringLiteral("postedAt"), orElse(source.value(QStringLiteral("postedAt")), QString())},
            {QStringLiteral("sourceType"),
             platform == ResearchPlatform::news ? QStringLiteral("news") : QStringLiteral("post")}};
}

// The accepted entries of the assessment answer as assessed items, in answer order.
QList<QJsonObject> assessedItems(const QJsonObject& answer, const QList<Candidate>& shortlisted)
{
    // One entry that isn't an object makes the whole answer unreadable and ends the run, whereas a
    // well-formed entry with bad values is merely skipped below. An empty list is valid and gives
    // no items.
    const QJsonValue itemsValue = answer.value(QStringLiteral("items"));
    const QJsonArray entries = itemsValue.toArray();
    bool readable = itemsValue.isArray();
    for (const QJsonValue& entry : entries)
        readable = readable && entry.isObject();
    if (!readable)
        throw WorkspaceError(
            QStringLiteral("The research assessment was unreadable. Your saved research is still available."));

    QList<QJsonObject> assessed;
    QSet<qint64> used;
    for (qsizetype i = 0; i < entries.size() && i < assessedEntryLimit; ++i) {
        const QJsonObject entry = entries[i].toObject();
        const std::optional<qint64> position = decimal(entry.value(QStringLiteral("id")));
        // The id must point into the shortlist: with 12 candidates "0" to "11" are accepted, and
        // "12" or a repeated id is passed over.
        if (!position || *position < 0 || *position >= shortlisted.size() || used.contains(*position))
            continue;
        // Marked before the remaining checks, so the first entry for an id decides. If id 2 comes
        // with relevance 50 and again with 90, the candidate is left out.
        used.insert(*position);
        const std::optional<qint64> relevance = wholeNumber(entry.value(QStringLiteral("relevance")));
        if (!relevance || *relevance < 70 || *relevance > 100)
            continue;
        QString headline;
        QString angle;
        // A headline or angle that ContentStudio::text() refuses drops this entry alone; the
        // others are still read.
        try {
            headline = ContentStudio::text(entry.value(QStringLiteral("headline")), QStringLiteral("Headline"), 200);
            angle = ContentStudio::text(entry.value(QStringLiteral("angle")), QStringLiteral("Angle"), 1000);
        } catch (const WorkspaceError&) {
            continue;
        }
        const Candidate& candidate = shortlisted[*position];
        const QJsonValue hook = entry.value(QStringLiteral("hook"));
        // The link serves as the item's id, which is what the dismissed set is compared with when
        // the feed is saved. The headline stands in for the hook when that isn't text; an empty
        // hook stays empty.
        assessed.append({
            {QStringLiteral("id"), orElse(candidate.source.value(QStringLiteral("url")), QString())},
            {QStringLiteral("topic"), orElse(candidate.source.value(QStringLiteral("topic")), QString())},
            {QStringLiteral("source"), candidate.source},
            {QStringLiteral("headline"), headline},
            {QStringLiteral("hook"), unicodeText::leadingCharacters(hook.isString() ? hook.toString() : headline, 400)},
            {QStringLiteral("whyItFits"),
             unicodeText::leadingCharacters(textOf(entry.value(QStringLiteral("whyItFits"))), 600)},
            {QStringLiteral("angle"), angle},
            {QStringLiteral("relevance"), *relevance},
            {QStringLiteral("score"), score(*relevance, candidate.traction, candidate.freshness)},
        });
    }
    return assessed;
}

QJsonArray textList(const QStringList& texts)
{
    QJsonArray list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

// Both runs store their feed through here, after their last await, so the closures passed in may
// refer to the caller's locals.
template <typename Body>
WorkspaceRecord saveInTransaction(const DiscoveryServices& services, Body body)
{
    return services.studio.save(body);
}

} // namespace

// The weights add up to 1, so inputs between 0 and 100 give a score in that range. Relevance 80,
// traction 50 and freshness 90 give 52 + 12.5 + 9 = 73.5, stored as 74.
qint64 score(qint64 relevance, double traction, double freshness)
{
    return qint64(std::round(double(relevance) * 0.65 + traction * 0.25 + freshness * 0.1));
}

QList<PlannedSearch> followedSearches(const QStringList& hashtags, ResearchPlatform platform, int offset)
{
    QList<PlannedSearch> searches;
    if (hashtags.isEmpty() || platform == ResearchPlatform::news)
        return searches;
    if (platform == ResearchPlatform::x) {
        // Each group of ten becomes one search, so 23 tags make three, of 10, 10 and 3. All tags
        // are covered here, and `offset` plays no part.
        for (qsizetype start = 0; start < hashtags.size(); start += 10) {
            QStringList tags;
            for (const QString& tag : hashtags.mid(start, 10))
                tags << QLatin1Char('#') + tag;
            searches.append({tags.join(QStringLiteral(", ")),
                             QLatin1Char('(') + tags.join(QStringLiteral(" OR ")) + QLatin1Char(')')});
        }
        return searches;
    }
    const qsizetype count = hashtags.size();
    // Stopping at the number of tags keeps a short list from repeating one. The index wraps: five
    // tags from offset 4 give positions 4, 0 and 1. `offset` must not be negative, which
    // discover() ensures.
    for (qsizetype i = 0; i < std::min<qsizetype>(count, 3); ++i) {
        const QString& tag = hashtags[(offset + i) % count];
        // The topic shows the number sign on every platform, but the Instagram query is the bare
        // tag, the same form modelSearch() produces.
        searches.append({QLatin1Char('#') + tag,
                         platform == ResearchPlatform::instagram ? tag : QLatin1Char('#') + tag});
    }
    return searches;
}

// The steps run from cheap to costly: the project is checked before the model is asked, and the
// model assesses only what the shortlist kept. `services` is taken by value so it lasts through
// every suspension.
QCoro::Task<WorkspaceRecord> discover(DiscoveryServices services, ResearchPlatform platform, QString projectID,
                                      QDateTime now, bool includeUnrankedSources)
{
    Workspace& workspace = services.studio.workspace();
    const QJsonObject context = services.studio.projectContext(projectID);
    const QString recordID = feedID(projectID, platform);
    // Needed for its hashtag offset; a first run has no record and starts from an empty one.
    const WorkspaceRecord previous =
        listedRecordOf(workspace, RecordKind::discovery, recordID).value_or(WorkspaceRecord());
    bool projectFound = false;
    const QString revision = profileRevision(workspace, projectID, projectFound);

    // The description comes first and the research focus is the fallback, both trimmed so that
    // blanks count as nothing. This decides whether the run may start; the model itself is given
    // the whole project context.
    QString subject = textOf(context.value(QStringLiteral("description"))).trimmed();
    if (subject.isEmpty())
        subject = textOf(context.value(QStringLiteral("researchFocus"))).trimmed();
    if (subject.isEmpty())
        throw MissingSubjectError();

    const QStringList hashtags = followedHashtags(context);
    int offset = 0;
    if (!hashtags.isEmpty()) {
        const std::optional<qint64> stored = wholeNumber(previous.fields.value(QStringLiteral("nextHashtagOffset")));
        // The list may have shrunk since the offset was stored: a stored 4 with three tags left
        // becomes 1. A missing, fractional or negative offset starts at 0.
        offset = int(std::max<qint64>(stored.value_or(0), 0) % hashtags.size());
    }

    const QString platformName = rawValue(platform);
    const QJsonObject planRequest{{QStringLiteral("project"), context},
                                  {QStringLiteral("platform"), platformName},
                                  {QStringLiteral("date"), workspaceTimestamp(now)}};
    const QJsonObject plan = co_await services.studio.model().object(planInstructions, planRequest, services.studio.cancellation());

    QList<PlannedSearch> modelSearches;
    QJsonArray planned = plan.value(QStringLiteral("topics")).toArray();
    // A list holding anything but objects counts as no list.
    if (std::any_of(planned.begin(), planned.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
        planned = QJsonArray();
    // The limit counts entries looked at, not searches accepted, so a valid fourth topic doesn't
    // replace an unfit one among the first three.
    for (qsizetype i = 0; i < planned.size() && i < plannedLimit; ++i) {
        if (const auto search = modelSearch(planned[i].toObject(), platform))
            modelSearches.append(*search);
    }
    // Followed hashtags take the places first and the model's searches fill what remains. Twelve
    // tags on X make two groups and leave room for one planned topic; three tags on LinkedIn leave
    // none.
    QList<PlannedSearch> searches = followedSearches(hashtags, platform, offset);
    searches.append(modelSearches);
    searches = searches.mid(0, plannedLimit);
    if (searches.isEmpty())
        throw WorkspaceError(QStringLiteral("The model didn\u2019t return suitable search topics."));

    // The dismissals known now keep those sources from being assessed; the update below filters
    // once more with the set that save() passes in.
    const QSet<QString> dismissedBefore = dismissedIDs(workspace, recordID);
    const QString excluded = co_await ownUsername(services, platform);

    QList<QJsonObject> found;
    QStringList warnings;
    QSet<QString> searched;
    for (const PlannedSearch& search : std::as_const(searches)) {
        // Queries differing only in case are searched once. The set also holds the number of
        // searches really tried, which the failure check below needs.
        const QString key = search.query.toLower();
        if (searched.contains(key))
            continue;
        searched.insert(key);
        throwIfCancelled(services);
        std::optional<QString> failure;
        try {
            const QList<QJsonObject> items = co_await runSearch(services, platform, search.query, search.topic, now);
            found.append(items);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // A cancel can surface as a failed search, so it is checked before the failure is recorded
        // as a warning. Otherwise the failure is noted and the next search goes ahead.
        if (failure) {
            throwIfCancelled(services);
            warnings << QStringLiteral("Couldn\u2019t search ") + search.topic + QStringLiteral(": ") + *failure;
        }
    }
    // Fails when every distinct search failed, with the first warning as the sentence. One success
    // is enough to go on, even if it found nothing.
    if (warnings.size() == searched.size())
        throw WorkspaceError(warnings.isEmpty() ? QStringLiteral("No research source could be reached.") : warnings.first());

    const QList<Candidate> shortlisted = shortlist(found, platform, now, excluded, dismissedBefore);
    QList<QJsonObject> assessed;
    // With nothing to assess the model isn't asked, but the run still goes on to save a feed with
    // its counts and warnings.
    if (!shortlisted.isEmpty()) {
        QJsonArray shown;
        for (qsizetype i = 0; i < shortlisted.size(); ++i)
            shown.append(shownCandidate(shortlisted[i], i, platform));
        const QJsonObject assessRequest{{QStringLiteral("project"), context},
                                        {QStringLiteral("platform"), platformName},
                                        {QStringLiteral("candidates"), shown}};
        const QJsonObject answer =
            co_await services.studio.model().object(assessInstructions, assessRequest, services.studio.cancellation());
        assessed = assessedItems(answer, shortlisted);
    }

    // The last point at which a cancel keeps the stored feed as it was.
    throwIfCancelled(services);
    const QString focus = unicodeText::leadingCharacters(textOf(plan.value(QStringLiteral("focus"))), 500);
    QStringList topics;
    for (const PlannedSearch& search : std::as_const(searches))
        topics << search.topic;
    const qsizetype searchedCount = found.size();
    // Moves on by the three tags followedSearches() uses in a run: with five tags, offset 4 is
    // followed by (4 + 3) % 5 = 2. The check for an empty list also prevents a division by zero.
    const int nextOffset = !hashtags.isEmpty() && platform != ResearchPlatform::news
        ? int((offset + 3) % hashtags.size())
        : 0;
    // Runs inside save(), with the dismissed set given there, so an item in that set is left out
    // although it has already been assessed.
    const FeedUpdate update = [&](WorkspaceRecord& record, const QSet<QString>& dismissed) {
        QList<QJsonObject> kept;
        for (const QJsonObject& item : std::as_const(assessed)) {
            if (!dismissed.contains(textOf(item.value(QStringLiteral("id")))))
                kept << item;
        }
        QJsonArray items;
        // When no assessed item is left, a caller that allows it gets the shortlist's sources
        // without scores. Without that permission the feed is saved with an empty list.
        if (includeUnrankedSources && kept.isEmpty()) {
            QList<QJsonObject> sources;
            for (const Candidate& candidate : shortlisted) {
                if (!dismissed.contains(textOf(candidate.source.value(QStringLiteral("url")))))
                    sources << candidate.source;
            }
            items = sourceItems(sources);
        } else {
            for (const QJsonObject& item : diversify(kept))
                items.append(item);
        }
        record.fields.insert(QStringLiteral("focus"), focus);
        record.fields.insert(QStringLiteral("searchedCount"), searchedCount);
        record.fields.insert(QStringLiteral("qualifiedCount"), shortlisted.size());
        record.fields.insert(QStringLiteral("topics"), textList(topics));
        record.fields.insert(QStringLiteral("followedHashtags"), textList(hashtags));
        record.fields.insert(QStringLiteral("nextHashtagOffset"), nextOffset);
        record.fields.insert(QStringLiteral("warnings"), textList(warnings));
        record.fields.insert(QStringLiteral("items"), items);
    };
    co_return saveInTransaction(services, [&] { return save(workspace, platform, projectID, now, revision, update); });
}

// The path without a model: a failed search ends the run directly, since there is no second search
// to fall back on.
QCoro::Task<WorkspaceRecord> browse(DiscoveryServices services, ResearchPlatform platform, QString projectID,
                                    QString topic, QString note, QDateTime now)
{
    Workspace& workspace = services.studio.workspace();
    bool projectFound = false;
    const QString revision = profileRevision(workspace, projectID, projectFound);
    // Checked before the search, so an unknown project costs no request.
    if (!projectFound)
        throw WorkspaceError(QStringLiteral("Choose an existing project."));

    QString query = topic;
    if (platform == ResearchPlatform::instagram) {
        query.clear();
        // Walks whole code points, so a letter outside the basic plane isn't split into
        // surrogates. "Slow travel, 2 ways" becomes "Slowtravel2ways"; the topic itself is kept as
        // typed for the label and the record.
        for (const char32_t c : topic.toUcs4()) {
            if (QChar::isLetterOrNumber(c))
                query.append(QString::fromUcs4(&c, 1));
        }
        query = unicodeText::leadingCharacters(query, 60);
    }
    const QList<QJsonObject> found = co_await runSearch(services, platform, query, topic, now);
    const QString excluded = co_await ownUsername(services, platform);
    throwIfCancelled(services);

    // The shortlist is made inside the update, so it already leaves out whatever save() reports as
    // dismissed, and the qualified count matches that selection.
    const FeedUpdate update = [&](WorkspaceRecord& record, const QSet<QString>& dismissed) {
        const QList<Candidate> shortlisted = shortlist(found, platform, now, excluded, dismissed);
        QList<QJsonObject> sources;
        for (const Candidate& candidate : shortlisted)
            sources << candidate.source;
        // `nextHashtagOffset` is deliberately not among the fields set here, as a browse uses none
        // of the followed hashtags.
        record.fields.insert(QStringLiteral("focus"), note);
        record.fields.insert(QStringLiteral("searchedCount"), found.size());
        record.fields.insert(QStringLiteral("qualifiedCount"), shortlisted.size());
        record.fields.insert(QStringLiteral("topics"), QJsonArray{topic});
        record.fields.insert(QStringLiteral("warnings"), QJsonArray());
        record.fields.insert(QStringLiteral("items"), sourceItems(sources));
    };
    co_return saveInTransaction(services, [&] { return save(workspace, platform, projectID, now, revision, update); });
}

} // namespace quillmere::research::research_discovery
