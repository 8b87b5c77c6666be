/*
 * Keeps the list of upcoming posts that two sides change, and settles who wins when they meet.
 * cancel() and claim() each find an entry by id and revision and move it to cancelled or sending;
 * whichever comes first makes the other throw. mirror() then rebuilds the list from fresh posts
 * without losing those two states, and transferred() uses it to hand the list to another
 * workspace. setPublished() fits the publications into the space the rest of the document leaves,
 * so a later growth of the posts is not accounted for until it runs again.
 */
#include "model/CompanionSchedule.h"


#include <QHash>

namespace quillmere {

using json::CompanionJsonWriter;
using json::JsonNode;

// message(Code) is static, so it can be called here before the base class exists.
CompanionScheduleError::CompanionScheduleError(Code code)
    : Error(message(code), static_cast<int>(code))
    , m_code(code)
{
}

// Only the sentence differs: the code is kept, and equality looks at the code alone.
CompanionScheduleError::CompanionScheduleError(Code code, QString sentence)
    : Error(std::move(sentence), static_cast<int>(code))
    , m_code(code)
{
}

QString CompanionScheduleError::message(Code code)
{
    switch (code) {
    case Code::changed: return QStringLiteral("This schedule changed. Refresh it and try again.");
    case Code::cancelled: return QStringLiteral("This post was cancelled from the phone.");
    case Code::sending: return QStringLiteral("Quillmere on your computer has already started sending this post.");
    case Code::missing: return QStringLiteral("Enable phone schedule sync in Quillmere on your computer.");
    case Code::anotherMac:
        return QStringLiteral("A different Quillmere workspace manages the schedule in this companion store.");
    case Code::accountChanged:
        return QStringLiteral("Switch back to the companion store account that set up phone schedule sync.");
    case Code::cloudUnavailable:
        return QStringLiteral("Check that Quillmere can use the companion store on this computer.");
    case Code::cloudTemporarilyUnavailable:
        return QStringLiteral("The companion store is temporarily unavailable. Check again when it reconnects.");
    case Code::oversized: return QStringLiteral("There are too many upcoming posts to sync.");
    }
    // Reached only for a value outside the enumerators, as each case above returns.
    return {};
}

// --- CompanionPost --------------------------------------------------------------------

namespace {
} // namespace

void CompanionPost::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"revision", revision);
    json::field(w, u"title", title);
    json::field(w, u"project", project);
    json::field(w, u"channel", channel);
    json::field(w, u"scheduledAt", scheduledAt);
    json::optionalField(w, u"lastUpdatedAt", lastUpdatedAt);
    json::field(w, u"state", state);
    json::field(w, u"canCancel", canCancel);
    w.endObject();
}

CompanionPost CompanionPost::decode(const JsonNode& n)
{
    CompanionPost p;
    p.id = n.required<QString>("id");
    p.revision = n.required<QString>("revision");
    p.title = n.required<QString>("title");
    p.project = n.required<QString>("project");
    p.channel = n.required<QString>("channel");
    p.scheduledAt = n.required<QDateTime>("scheduledAt");
    p.lastUpdatedAt = n.optional<QDateTime>("lastUpdatedAt");
    p.state = n.required<State>("state");
    p.canCancel = n.required<bool>("canCancel");
    return p;
}

// --- CompanionPublication -------------------------------------------------------------

QString CompanionPublication::channelName() const
{
    // Built once, on the first call. Keys match by exact case, so "LINKEDIN" misses the table and
    // comes out of the fallback as "Linkedin".
    static const QHash<QString, QString> names{
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("substack"), QStringLiteral("Substack")},
    };
    if (const auto it = names.constFind(channel); it != names.constEnd())
        return it.value();
    // Capitalised the way the platform does it: each run of letters and digits is a word.
    QString out;
    out.reserve(channel.size());
    bool inWord = false;
    // "my_blog2go" becomes "My_Blog2go": the underscore ends a word, the digit does not.
    for (const QChar c : channel) {
        out.append(inWord ? c.toLower() : c.toUpper());
        inWord = c.isLetterOrNumber();
    }
    return out;
}

std::optional<QUrl> CompanionPublication::postURL(const QString& string)
{
    if (string.toUtf8().size() > 2000)
        return std::nullopt;
    // The scheme must be written exactly "https"; the URL parser would lower-case it.
    if (!string.startsWith(QStringLiteral("https:")))
        return std::nullopt;
    // Strict mode rejects malformed input instead of repairing it.
    const QUrl url(string, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return std::nullopt;
    // "https:page" has the right scheme but names no host.
    if (url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    // port() is -1 only when none is written, so even an explicit ":443" is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;
    // "https://@host" and "https://:@host" name an empty user; refuse any user part at all.
    if (url.authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    return url;
}

void CompanionPublication::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"title", title);
    json::field(w, u"project", project);
    json::field(w, u"channel", channel);
    json::field(w, u"publishedAt", publishedAt);
    json::optionalField(w, u"lastUpdatedAt", lastUpdatedAt);
    json::field(w, u"links", links);
    json::field(w, u"incomplete", incomplete);
    w.endObject();
}

CompanionPublication CompanionPublication::decode(const JsonNode& n)
{
    CompanionPublication p;
    p.id = n.required<QString>("id");
    p.title = n.required<QString>("title");
    p.project = n.required<QString>("project");
    p.channel = n.required<QString>("channel");
    p.publishedAt = n.required<QDateTime>("publishedAt");
    p.lastUpdatedAt = n.optional<QDateTime>("lastUpdatedAt");
    // Only plain https post links are kept, as only they are written: a link of any other form
    // that a document carries is left out rather than shown.
    for (const QUrl& link : n.required<QList<QUrl>>("links")) {
        // The link is written out and put through the same check as a new one. A refusal gives an
        // empty optional, which never equals the link, so the link is dropped without failing the
        // whole document.
        if (postURL(link.toString(QUrl::FullyEncoded)) == link)
            p.links.append(link);
    }
    p.incomplete = n.required<bool>("incomplete");
    return p;
}

// --- CompanionSchedule ----------------------------------------------------------------

CompanionSchedule::CompanionSchedule(QUuid workspaceID, bool sharing, QDateTime updatedAt, QList<CompanionPost> posts,
                                     std::optional<QList<CompanionPublication>> published)
    : workspaceID(workspaceID)
    , sharing(sharing)
    , updatedAt(std::move(updatedAt))
    , posts(std::move(posts))
    , published(std::move(published))
{
}

// Both id and revision must agree, so a caller holding an outdated copy of a post gets -1.
qsizetype CompanionSchedule::matchingIndex(const CompanionPost& post) const
{
    for (qsizetype i = 0; i < posts.size(); ++i)
        if (posts[i].id == post.id && posts[i].revision == post.revision)
            return i;
    return -1;
}

void CompanionSchedule::cancel(const CompanionPost& post)
{
    using Code = CompanionScheduleError::Code;
    if (!sharing)
        throw CompanionScheduleError(Code::missing);
    const qsizetype index = matchingIndex(post);
    // A removed post, a post with a newer revision and one that may not be cancelled all give the
    // same error. canCancel is tested before the state, so it also decides the answer for a post
    // already sending.
    if (index < 0 || !posts[index].canCancel)
        throw CompanionScheduleError(Code::changed);
    CompanionPost& entry = posts[index];
    switch (entry.state) {
    case CompanionPost::State::queued:
    case CompanionPost::State::review:
        entry.state = CompanionPost::State::cancelled;
        return;
    // Cancelling twice is harmless: the second call changes nothing.
    case CompanionPost::State::cancelled:
        return;
    case CompanionPost::State::sending:
        throw CompanionScheduleError(Code::sending);
    }
}

void CompanionSchedule::claim(const CompanionPost& post)
{
    using Code = CompanionScheduleError::Code;
    if (!sharing)
        throw CompanionScheduleError(Code::missing);
    const qsizetype index = matchingIndex(post);
    // An entry of this exact revision decides the outcome by its state. Both throws come before
    // any change, so a refused claim leaves the list as it was.
    if (index >= 0) {
        CompanionPost& entry = posts[index];
        switch (entry.state) {
        case CompanionPost::State::cancelled: throw CompanionScheduleError(Code::cancelled);
        case CompanionPost::State::sending: throw CompanionScheduleError(Code::sending);
        case CompanionPost::State::queued:
        case CompanionPost::State::review: entry.state = CompanionPost::State::sending; return;
        }
    }
    // No entry has this revision. One with the same id but another revision is replaced, its state
    // included: claiming revision 2 while revision 1 is listed leaves a single entry, revision 2,
    // sending.
    posts.removeIf([&](const CompanionPost& entry) { return entry.id == post.id; });
    CompanionPost claimed = post;
    claimed.state = CompanionPost::State::sending;
    posts.append(claimed);
}

void CompanionSchedule::mirror(const QList<CompanionPost>& given, const QDateTime& now, bool recoverAbandonedSends)
{
    QHash<QString, qsizetype> firstByID;
    // value() returns the index already stored, or i if there is none, so the first entry wins
    // when an id occurs twice.
    for (qsizetype i = 0; i < posts.size(); ++i)
        firstByID.insert(posts[i].id, firstByID.value(posts[i].id, i));
    QList<CompanionPost> next;
    next.reserve(given.size());
    // Order and membership come from the given list; an entry whose id is not in it disappears,
    // whatever its state.
    for (const CompanionPost& post : given) {
        const auto it = firstByID.constFind(post.id);
        if (it != firstByID.constEnd()) {
            const CompanionPost& current = posts[it.value()];
            // A cancellation or running send holds only for the revision it was made on. With
            // recoverAbandonedSends, a sending entry gives way to the given post and takes its
            // state.
            const bool keep = current.revision == post.revision
                && (current.state == CompanionPost::State::cancelled
                    || (current.state == CompanionPost::State::sending && !recoverAbandonedSends));
            if (keep) {
                next.append(current);
                continue;
            }
        }
        next.append(post);
    }
    // Replaced only now, because firstByID holds indexes into the old list.
    posts = std::move(next);
    updatedAt = now;
}

void CompanionSchedule::setPublished(const QList<CompanionPublication>& publications)
{
    published = publications;
    // Set before measuring, since the flag is part of the encoding being measured.
    hasOlderPublications = false;
    if (toJson().size() < byteLimit)
        return;
    hasOlderPublications = true;
    qsizetype low = 0;
    qsizetype high = publications.size();
    // Binary search for the longest prefix that fits, as more publications only lengthen the
    // encoding. It lies between low and high throughout. With five publications of which three
    // fit, mid is 3 (fits), then 4 (too long), and the loop ends at 3.
    while (low < high) {
        // Rounding up guarantees progress: with low 3 and high 4, rounding down would give 3 again
        // and loop forever.
        const qsizetype mid = (low + high + 1) / 2;
        published = publications.first(mid);
        if (toJson().size() < byteLimit)
            low = mid;
        else
            high = mid - 1;
    }
    // The last probe may have been a prefix that was too long, so the result is assigned again.
    published = publications.first(low);
}

CompanionSchedule CompanionSchedule::transferred(const QUuid& newWorkspaceID, const QList<CompanionPost>& given,
                                                 const QDateTime& now) const
{
    using Code = CompanionScheduleError::Code;
    if (newWorkspaceID == workspaceID)
        throw CompanionScheduleError(Code::changed);
    // A running send blocks the handover, so the new workspace cannot take over a post while it is
    // going out.
    for (const CompanionPost& post : posts)
        if (post.state == CompanionPost::State::sending)
            throw CompanionScheduleError(Code::sending);
    // The old posts go in first so that mirror() can find the cancellations to keep. Sharing is
    // switched on whatever it was here, and publications start absent.
    CompanionSchedule next(newWorkspaceID, true, now, posts, std::nullopt);
    next.mirror(given, now, false);
    return next;
}

QByteArray CompanionSchedule::toJson() const
{
    return json::encodeCompanionJson(*this);
}

CompanionSchedule CompanionSchedule::fromJson(const QByteArray& bytes)
{
    return json::decodeCompanionJson<CompanionSchedule>(bytes, readLimits);
}

void CompanionSchedule::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"workspaceID", workspaceID);
    json::field(w, u"sharing", sharing);
    json::field(w, u"updatedAt", updatedAt);
    json::field(w, u"posts", posts);
    json::optionalField(w, u"published", published);
    json::optionalField(w, u"hasOlderPublications", hasOlderPublications);
    w.endObject();
}

CompanionSchedule CompanionSchedule::decode(const JsonNode& n)
{
    CompanionSchedule s;
    s.workspaceID = n.required<QUuid>("workspaceID");
    s.sharing = n.required<bool>("sharing");
    s.updatedAt = n.required<QDateTime>("updatedAt");
    s.posts = n.required<QList<CompanionPost>>("posts");
    s.published = n.optional<QList<CompanionPublication>>("published");
    s.hasOlderPublications = n.optional<bool>("hasOlderPublications");
    return s;
}

} // namespace quillmere
