/*
 * Turns loosely typed source items into dated evidence, picks the evidence for a brief and stores
 * the finished brief in the workspace. Evidence::from passes an item's link through canonical, and
 * the result is the evidence's identity from then on: rank and importBrief drop repeats by it,
 * findings and angles translate cited ids into it, and save writes it as the stored item's id. The
 * id map that findings and angles read has to be filled first, so importBrief reads the sources,
 * then checks the answer against them, and saves last.
 */
#include "research/RecentResearch.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "model/ScheduleDate.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillmere::research {

namespace {

// The web hosts whose links the canonical form rewrites, and the host each rewritten link uses.
constexpr const char* youTubeHosts[]{"youtube.com", "www.youtube.com", "m.youtube.com", "youtu.be"};
constexpr const char* redditHosts[]{"reddit.com", "www.reddit.com", "old.reddit.com"};
constexpr const char* youTubeLinkHost = "www.youtube.com";
constexpr const char* redditLinkHost = "www.reddit.com";

// The match is exact, so the host must already be in lower case, and a subdomain outside the list,
// such as music.youtube.com, gets the plain form instead.
template <size_t N> bool oneOf(const QString& host, const char* const (&hosts)[N])
{
    return std::any_of(std::begin(hosts), std::end(hosts), [&](const char* known) { return host == QLatin1StringView(known); });
}

// The value when it is text, without NUL characters, trimmed, cut to its first `limit` characters.
QString clean(const QJsonValue& value, qsizetype limit)
{
    QString text = value.isString() ? value.toString() : QString();
    // NULs go before the trimming, because trimmed() does not count them as white space and would
    // stop at one, leaving the spaces behind it.
    text.remove(QChar(u'\0'));
    return unicodeText::leadingCharacters(text.trimmed(), limit);
}

// An empty array passes, so callers that need entries check the size themselves. One entry that is
// not an object refuses the whole list.
bool isObjectList(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray list = value.toArray();
    return std::all_of(list.begin(), list.end(), [](const QJsonValue& entry) { return entry.isObject(); });
}

// A query item's name, decoded.
QString queryName(const QString& item)
{
    // The item is split before it is decoded, so an escaped "=" stays part of the name. An item
    // without "=" is all name.
    return QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8());
}

// Reduces a video link to its id: the "v" item of a /watch address, otherwise the last path
// segment, as in youtu.be/<id> or /shorts/<id>. Nothing means that no id was found, and canonical
// then falls back to the plain form rather than refusing the link.
std::optional<QString> youTubeLink(const QUrl& url, const QStringList& segments)
{
    std::optional<QString> candidate;
    if (url.path(QUrl::FullyDecoded) == QLatin1StringView("/watch")) {
        for (const QString& item : url.query(QUrl::FullyEncoded).split(u'&')) {
            if (queryName(item) == QLatin1StringView("v")) {
                const qsizetype equals = item.indexOf(u'=');
                candidate = equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
                // The first "v" decides even when its value is empty or malformed; a later one is
                // not tried.
                break;
            }
        }
    } else if (!segments.isEmpty()) {
        candidate = segments.last();
    }
    // The \A and \z anchors hold the whole candidate to 11 characters of this set; "$" would also
    // let a trailing line break through.
    static const QRegularExpression videoID(QStringLiteral("\\A[A-Za-z0-9_-]{11}\\z"));
    if (!candidate || !videoID.match(*candidate).hasMatch())
        return std::nullopt;
    // Only the id is carried over, so links to one video that differ in start time, playlist or
    // host become equal and count as duplicates.
    return QStringLiteral("https://%1/watch?v=%2").arg(QLatin1StringView(youTubeLinkHost), *candidate);
}

// Expects the segments r, community, comments, thread id, then optionally a title and a comment
// id. The title is dropped because it does not identify the thread: r, Qt, comments, AB12,
// some_title, k9 becomes /r/qt/comments/ab12/_/k9/. With five segments, or more than six, the link
// names the thread alone.
std::optional<QString> redditLink(const QStringList& segments)
{
    if (segments.size() < 4 || segments[0] != QLatin1StringView("r") || segments[2] != QLatin1StringView("comments"))
        return std::nullopt;
    // The segments come from the decoded path, so they are encoded again; a bare "?" or "#" inside
    // one would otherwise end the path.
    const auto encoded = [](const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); };
    // All values go into one arg() call, which substitutes in a single pass. Chained calls would
    // take an escape such as %20 in an encoded segment for a place marker.
    QString link = QStringLiteral("https://%1/r/%2/comments/%3/")
                       .arg(QLatin1StringView(redditLinkHost), encoded(segments[1].toLower()), encoded(segments[3].toLower()));
    // Six segments end in one comment's id, which the link keeps.
    if (segments.size() == 6)
        link += QStringLiteral("_/") + encoded(segments[5]) + u'/';
    return link;
}

// Any other link: its host in lower case, no fragment, no tracking query items.
std::optional<QString> plainLink(const QUrl& url, const QString& host)
{
    QUrl result = url.adjusted(QUrl::RemoveFragment);
    result.setHost(host);
    if (url.hasQuery()) {
        QStringList kept;
        for (const QString& item : url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
            // The decoded, lower-case name serves the comparison only, so UTM_Source is dropped
            // too, while kept items retain their own spelling, escapes and order.
            const QString name = queryName(item).toLower();
            if (!name.startsWith(QLatin1StringView("utm_")) && name != QLatin1StringView("fbclid")
                && name != QLatin1StringView("gclid"))
                kept << item;
        }
        // A null query removes the "?" as well, so a link that had nothing but tracking items
        // equals the same link without a query.
        result.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    }
    // Validity is tested after the edits because setHost and the strict setQuery report a refused
    // value only through the URL's state.
    const QString text = result.toString(QUrl::FullyEncoded);
    if (!result.isValid() || text.isEmpty())
        return std::nullopt;
    return text;
}

// Lower case, links removed, white space runs made single spaces: two records whose texts differ
// only in these say the same thing.
QString duplicateKey(const QString& text)
{
    // Unicode properties let \S stop at white space beyond ASCII, so a link does not swallow the
    // words after an ideographic space. Lower-casing comes first, which lets the pattern find
    // links written with HTTPS in capitals.
    static const QRegularExpression link(QStringLiteral("https?://\\S+"), QRegularExpression::UseUnicodePropertiesOption);
    return QString(text.toLower()).remove(link).simplified();
}

} // namespace

namespace recent_research {

// Returns at the first required part that is missing: link, date, title, then origin. A missing
// id, author or body does not refuse the item, so a caller that needs an id has to check it, as
// importBrief does.
std::optional<Evidence> Evidence::from(const QJsonObject& item, std::optional<RecentResearchSource> source,
                                       const QDateTime& now)
{
    const QJsonValue link = item.value(RecordField::url);
    const std::optional<QString> url = link.isString() ? canonical(link.toString()) : std::nullopt;
    if (!url)
        return std::nullopt;
    // "postedAt" decides whenever it is present, even when it is not text.
    const QJsonValue dated = item.contains(QLatin1StringView("postedAt")) ? item.value(QLatin1StringView("postedAt"))
                                                                          : item.value(QLatin1StringView("published_at"));
    const std::optional<QDateTime> date = dated.isString() ? sourceDate(dated.toString()) : std::nullopt;
    // Both ends of the window are included. A bare day counts as its midnight: read at noon UTC on
    // the 31st, the window opens at noon on the 1st, so an item dated the 1st is refused and one
    // dated the 2nd passes.
    if (!date || *date < now.addSecs(-briefWindowSeconds) || *date > now)
        return std::nullopt;
    Evidence evidence;
    evidence.url = *url;
    evidence.date = *date;
    evidence.title = clean(item.value(RecordField::title), 200);
    if (evidence.title.isEmpty())
        return std::nullopt;
    evidence.text = clean(item.value(RecordField::text), 3000);
    if (evidence.text.isEmpty())
        evidence.text = evidence.title;
    evidence.origin = source ? displayName(*source) : clean(item.value(RecordField::platform), 60);
    if (evidence.origin.isEmpty())
        return std::nullopt;
    evidence.id = clean(item.value(RecordField::id), 80);
    // Ten characters are the length of a bare day. The date field holds only its midnight, so the
    // day text is what shows that no time was given.
    if (dated.toString().size() == 10)
        evidence.publishedDay = dated.toString();
    evidence.author = clean(item.value(RecordField::author), 150);
    evidence.sourceType = source ? rawValue(*source) : evidence.origin.toLower();
    evidence.likes = metric(item.value(QLatin1StringView("likes")));
    evidence.reposts = metric(item.value(QLatin1StringView("reposts")));
    evidence.replies = metric(item.value(QLatin1StringView("replies")));
    evidence.views = metric(item.value(QLatin1StringView("views")));
    return evidence;
}

QJsonObject Evidence::fields() const
{
    // The evidence's own id is left out; save identifies the item by its link. Whichever date key
    // the item came with, the stored one is postedAt.
    QJsonObject object{{RecordField::url, url},
                       {RecordField::title, title},
                       {RecordField::text, text},
                       {RecordField::postedAt, workspaceTimestamp(date)},
                       {RecordField::origin, origin},
                       {RecordField::author, author},
                       {QStringLiteral("sourceType"), sourceType}};
    const std::pair<const char*, std::optional<qint64>> counts[]{
        {"likes", likes}, {"reposts", reposts}, {"replies", replies}, {"views", views}};
    // An unknown count is omitted rather than written as 0, which keeps "not reported" apart from
    // "none".
    for (const auto& [key, count] : counts) {
        if (count)
            object.insert(QLatin1StringView(key), QJsonValue(*count));
    }
    if (publishedDay)
        object.insert(QLatin1StringView("publishedDay"), *publishedDay);
    return object;
}

// The logarithms keep one viral item from dwarfing the rest. With 100 likes, 10 reposts, 5 replies
// and 1,000 views, engagement is ln(131) + 0.25 ln(1001), about 4.88 + 1.73 = 6.60; at 15 days
// old, recency adds 1.5, giving about 8.10. The recency part stays between 0 and 3 only while `at`
// lies within the window after the date, which holds when it is the time the item was read at.
double Evidence::rank(const QDateTime& at) const
{
    const auto count = [](const std::optional<qint64>& value) { return double(value.value_or(0)); };
    const double engagement =
        std::log1p(count(likes) + 2.0 * (count(reposts) + count(replies))) + 0.25 * std::log1p(count(views));
    const double age = double(date.msecsTo(at)) / 1000.0;
    // The cap applies to engagement alone, so among items that reach 7 the newer one wins.
    return std::min(engagement, 7.0) + 3.0 * (1.0 - age / double(briefWindowSeconds));
}

// A bare day is checked by a round trip: the parsed midnight is written back as a timestamp, which
// must begin with the same ten characters. February 30 read as a day in March would fail that
// comparison.
std::optional<QDateTime> sourceDate(const QString& text)
{
    static const QRegularExpression day(QStringLiteral("\\A[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"));
    if (!day.match(text).hasMatch())
        return scheduleDate(text);
    const std::optional<QDateTime> midnight = scheduleDate(text + QStringLiteral("T00:00:00Z"));
    // A day that does not exist is refused rather than rolled over into another.
    if (!midnight || !workspaceTimestamp(*midnight).startsWith(text))
        return std::nullopt;
    return midnight;
}

// The refusals run first and so bind X, YouTube and Reddit links as well. After them the most
// specific form that fits is used, and a YouTube or Reddit page that is no video or thread still
// gets the plain form.
std::optional<QString> canonical(const QString& link)
{
    // The limit is in UTF-8 bytes, so a link with characters outside ASCII reaches it at fewer
    // characters.
    if (link.toUtf8().size() > 2048)
        return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    // QUrl lower-cases the scheme it reads: the link itself must say "https".
    if (!url.isValid() || !link.startsWith(QLatin1StringView("https:")) || url.scheme() != QLatin1StringView("https")
        || url.host().isEmpty())
        return std::nullopt;
    // Any user part, even an empty one before "@", and any port are refused.
    if (url.authority(QUrl::FullyEncoded).contains(u'@') || url.port() != -1)
        return std::nullopt;
    if (const std::optional<QUrl> post = x_quote_composer::postURL(link))
        return post->toString();
    const QString host = url.host().toLower();
    // Skipping empty parts makes doubled and trailing slashes irrelevant to the segment counts and
    // positions used below.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (oneOf(host, youTubeHosts)) {
        if (std::optional<QString> video = youTubeLink(url, segments))
            return video;
    } else if (oneOf(host, redditHosts)) {
        if (std::optional<QString> thread = redditLink(segments))
            return thread;
    }
    return plainLink(url, host);
}

// Scores order items only within their own list; across lists, position decides. From A = a1, a2,
// a3 and B = b1, the result is a1, b1, a2, a3, so a source with high counts cannot push out the
// best item of another. When two lists hold the same item in one round, the earlier list supplies
// it.
QList<Evidence> rank(const QList<QList<Evidence>>& lists, const QDateTime& now)
{
    QList<QList<Evidence>> sorted;
    qsizetype rounds = 0;
    // Each list is taken by value, so moving evidence out of it leaves the caller's lists intact.
    for (QList<Evidence> list : lists) {
        QList<QPair<double, Evidence>> scored;
        for (Evidence& evidence : list)
            scored.append({evidence.rank(now), std::move(evidence)});
        // Higher scores go first, and the stable sort keeps equal scores in the order the source
        // gave them.
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<Evidence> ordered;
        for (auto& [score, evidence] : scored)
            ordered << std::move(evidence);
        rounds = std::max(rounds, ordered.size());
        sorted << std::move(ordered);
    }

    QList<Evidence> taken;
    QSet<QString> takenLinks;
    QSet<QString> takenKeys;
    for (qsizetype round = 0; round < rounds; ++round) {
        for (const QList<Evidence>& list : std::as_const(sorted)) {
            // A shorter list simply drops out of later rounds. A duplicate likewise uses up its
            // list's turn: the next item of that list waits for the next round.
            if (round >= list.size())
                continue;
            const Evidence& evidence = list[round];
            // Evidence without a body carries its title as text, so two such items with the same
            // title count as duplicates even when their links differ.
            const QString key = duplicateKey(evidence.text);
            // A record that is only a link says nothing a key could match: its address tells it apart.
            if (takenLinks.contains(evidence.url) || (!key.isEmpty() && takenKeys.contains(key)))
                continue;
            taken << evidence;
            takenLinks.insert(evidence.url);
            if (!key.isEmpty())
                takenKeys.insert(key);
            if (taken.size() == briefEvidenceLimit)
                return taken;
        }
    }
    return taken;
}

QList<QPair<QString, int>> evidenceCountByOrigin(const QList<Evidence>& evidence)
{
    QList<QPair<QString, int>> counts;
    for (const Evidence& record : evidence) {
        const auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == record.origin; });
        if (found == counts.end())
            counts.append({record.origin, 1});
        else
            ++found->second;
    }
    // QString's own comparison goes by UTF-16 code units, which would put characters above U+FFFF
    // before those from U+E000 to U+FFFF. Comparing UCS-4 gives scalar order. Origins are distinct
    // here, so the sort needs no tie rule.
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first.toUcs4() < b.first.toUcs4(); });
    return counts;
}

QString validateTopic(const QJsonValue& topic)
{
    // The length is measured after trimming. A NUL refuses the topic here, whereas clean would
    // drop it.
    const QString trimmed = topic.isString() ? topic.toString().trimmed() : QString();
    if (trimmed.isEmpty() || trimmed.size() > 180 || trimmed.contains(QChar(u'\0')))
        throw WorkspaceError(QStringLiteral("Enter a research topic up to 180 characters."));
    return trimmed;
}

// Unusable entries are left out without an error, so a caller that must not lose any compares the
// sizes, as importBrief does.
QJsonArray findings(const QJsonValue& value, const QHash<QString, Evidence>& byID)
{
    if (!isObjectList(value))
        return {};
    QJsonArray kept;
    const QJsonArray entries = value.toArray();
    // The limit counts entries looked at, not entries kept: if one of the first six is dropped, a
    // seventh does not take its place.
    for (qsizetype index = 0; index < std::min<qsizetype>(entries.size(), findingLimit); ++index) {
        const QJsonObject entry = entries[index].toObject();
        const QString title = clean(entry.value(RecordField::title), 160);
        const QString text = clean(entry.value(RecordField::text), 1200);
        const std::optional<QStringList> ids = json::strings(entry.value(QLatin1StringView("source_ids")));
        if (title.isEmpty() || text.isEmpty() || !ids || ids->isEmpty() || ids->size() > briefEvidenceLimit)
            continue;
        QStringList links;
        // One unknown id drops the whole finding, together with the links gathered so far. Two ids
        // that share a link give that link once.
        const bool allKnown = std::all_of(ids->cbegin(), ids->cend(), [&](const QString& id) {
            const auto cited = byID.constFind(id);
            if (cited == byID.cend())
                return false;
            if (!links.contains(cited->url))
                links << cited->url;
            return true;
        });
        if (allKnown)
            kept.append(QJsonObject{{RecordField::title, title},
                                    {RecordField::text, text},
                                    {QStringLiteral("sourceURLs"), QJsonArray::fromStringList(links)}});
    }
    return kept;
}

QHash<QString, QString> angles(const QJsonValue& value, const QHash<QString, Evidence>& byID)
{
    if (!isObjectList(value))
        return {};
    QHash<QString, QString> byLink;
    const QJsonArray entries = value.toArray();
    for (qsizetype index = 0; index < std::min<qsizetype>(entries.size(), angleLimit); ++index) {
        const QJsonObject entry = entries[index].toObject();
        const QJsonValue id = entry.value(QLatin1StringView("source_id"));
        // An id that is not text is treated like an unknown one: both end at cend() and are
        // skipped.
        const auto cited = id.isString() ? byID.constFind(id.toString()) : byID.cend();
        if (cited == byID.cend() || byLink.contains(cited->url))
            continue;
        const QString angle = clean(entry.value(QLatin1StringView("angle")), 1000);
        // An empty angle does not claim its link, so a later entry for the same link can still
        // supply one.
        if (!angle.isEmpty())
            byLink.insert(cited->url, angle);
    }
    return byLink;
}

WorkspaceRecord save(Workspace& workspace, const QString& topic, const QString& projectID, const QDateTime& now,
                     const BriefContent& content, BriefVariant storedPlatform)
{
    const QList<WorkspaceRecord> projects = workspace.projects();
    if (std::none_of(projects.cbegin(), projects.cend(), [&](const WorkspaceRecord& project) { return project.id() == projectID; }))
        throw WorkspaceError(QStringLiteral("Choose an existing project."));
    WorkspaceRecord record =
        storedOrNew(workspace, RecordKind::discovery, briefID(projectID, storedPlatform, topic), projectID);
    // This test precedes the first change to the record, so a newer stored brief is returned as it
    // is and nothing is written.
    if (storedIsNewer(record, now))
        return record;
    record.setText(RecordField::title, topic);
    record.setText(RecordField::platform, rawValue(storedPlatform));
    record.setText(QStringLiteral("searchedAt"), workspaceTimestamp(now));
    record.setText(QStringLiteral("windowStart"), workspaceTimestamp(now.addSecs(-briefWindowSeconds)));
    record.setText(QStringLiteral("focus"), content.note);
    record.fields.insert(QStringLiteral("findings"), content.findings);
    record.fields.insert(QStringLiteral("coverage"), content.coverage);
    // The evidence keeps the caller's order. Evidence without an angle gets an empty string, so
    // the key is present in each item.
    QJsonArray items;
    for (const Evidence& evidence : content.evidence)
        items.append(QJsonObject{{RecordField::id, evidence.url},
                                 {QStringLiteral("source"), evidence.fields()},
                                 {QStringLiteral("headline"), evidence.title},
                                 {QStringLiteral("angle"), content.angles.value(evidence.url)}});
    record.fields.insert(RecordField::items, items);
    return workspace.save(record);
}

// Sources and findings are checked strictly, and one bad entry refuses the import; unusable angles
// are just dropped. The save is the last step, so a failed check leaves the workspace unchanged.
WorkspaceRecord importBrief(const QJsonObject& input, const QString& projectID, Workspace& workspace,
                            const QDateTime& now)
{
    const QString topic = validateTopic(input.value(RecordField::topic));

    const QJsonValue sources = input.value(QLatin1StringView("sources"));
    if (!isObjectList(sources) || sources.toArray().isEmpty() || sources.toArray().size() > briefEvidenceLimit)
        throw WorkspaceError(QStringLiteral("Supply between 1 and 24 dated public sources."));
    QHash<QString, Evidence> byID;
    QList<Evidence> evidence;
    QSet<QString> links;
    for (const QJsonValue& source : sources.toArray()) {
        const std::optional<Evidence> read = Evidence::from(source.toObject(), std::nullopt, now);
        if (!read || read->id.isEmpty() || byID.contains(read->id))
            throw WorkspaceError(QStringLiteral("Each source needs a unique ID, an HTTPS link, a title, a platform, and "
                                                "a publication date within the last 30 days."));
        byID.insert(read->id, *read);
        // A second source with a link seen before stays citable by its id but is stored once.
        if (!links.contains(read->url)) {
            links.insert(read->url);
            evidence << *read;
        }
    }

    const QJsonValue given = input.value(QLatin1StringView("findings"));
    const QJsonArray checked = findings(given, byID);
    // findings drops bad entries silently, so its result is compared with the number supplied:
    // three given with one citing an unknown id leaves two, and the import is refused. A value
    // that is not a list of objects counts as 0 and fails the same test.
    const qsizetype count = isObjectList(given) ? given.toArray().size() : 0;
    if (count < 1 || count > findingLimit || checked.size() != count)
        throw WorkspaceError(QStringLiteral("Supply 1\u20136 findings with a title, text and only valid source IDs."));

    // The counts are taken after repeated links were removed, so they add up to the number of
    // stored items, not the number supplied.
    QJsonArray coverage;
    for (const auto& [origin, records] : evidenceCountByOrigin(evidence))
        coverage.append(QJsonObject{{RecordField::platform, origin},
                                    {RecordField::status, QStringLiteral("imported")},
                                    {QStringLiteral("count"), records}});

    // The braces fill BriefContent in the order of its fields. Findings and coverage are both
    // QJsonArray, so swapping them would still compile and store each under the other's key.
    return save(workspace, topic, projectID, now,
                {evidence, checked, angles(input.value(QLatin1StringView("angles")), byID), coverage, QString()},
                BriefVariant::last30days);
}

} // namespace recent_research

} // namespace quillmere::research
