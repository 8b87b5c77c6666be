/*
 * Checks the schedule document that two devices share: its exact JSON form, and the operations
 * that change its list of posts. Posts are matched by id and revision, and the state stored in the
 * document decides whether a cancel or claim may go ahead. Mirroring replaces the list with a new
 * one but carries over some states of unchanged revisions, and a transfer does the same into a
 * document for another workspace. A refused operation throws CompanionScheduleError, whose code
 * the tests read through codeOf, while unreadable JSON throws JsonReadError.
 */
#include "model/CompanionSchedule.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace quillmere;
using Code = CompanionScheduleError::Code;
using State = CompanionPost::State;

namespace {

// Written in lower case here, while the encoded documents below carry the same id in upper case.
// Reading accepts either.
const QUuid kWorkspace = QUuid::fromString(QStringLiteral("6f1c2a9e-0b7d-4e4b-9d8e-3c2f1a0b9c8d"));
const QUuid kOtherWorkspace = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));

QDateTime since2001(double seconds)
{
    // The document stores times as seconds from this reference date. Converting through
    // milliseconds keeps the fractions used below: 786272400.5 becomes 786272400500 ms.
    return json::referenceDate().addMSecs(qint64(seconds * 1000));
}

// Two posts built with the same id and revision are equal apart from what a test changes, so a
// test can pass a fresh copy to cancel or claim instead of the stored entry.
CompanionPost post(const QString& id, const QString& revision, State state = State::queued, bool canCancel = true)
{
    return CompanionPost{id, revision, QStringLiteral("Title ") + id, QStringLiteral("Project"), QStringLiteral("X"),
                         since2001(786272400), std::nullopt, state, canCancel};
}

CompanionSchedule schedule(QList<CompanionPost> posts, bool sharing = true)
{
    return CompanionSchedule(kWorkspace, sharing, since2001(786268800), std::move(posts), std::nullopt);
}

Code codeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CompanionScheduleError& error) {
        return error.code();
    }
    // Reaching this point means nothing was thrown. The failure is recorded first, and the code
    // returned afterwards is a filler that no caller here expects.
    ADD_FAILURE() << "no CompanionScheduleError was thrown";
    return Code::oversized;
}

// The exact bytes matter: key order, the upper-case workspace id, escaped slashes, and whole
// seconds without a decimal point. The publication was built with one empty optional, which leaves
// no key behind.
const QByteArray kGolden =
    R"({"workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D","sharing":true,"updatedAt":786268800,)"
    R"("posts":[{"id":"d1","revision":"2025-11-30T10:00:00.000Z","title":"Launch \/ notes","project":"Quillmere",)"
    R"("channel":"X","scheduledAt":786272400.5,"lastUpdatedAt":786000000.25,"state":"queued","canCancel":true}],)"
    R"("published":[{"id":"p1","title":"T","project":"P","channel":"linkedin","publishedAt":786200000,)"
    R"("links":["https:\/\/www.linkedin.com\/feed\/update\/urn:li:share:1"],"incomplete":false}],)"
    R"("hasOlderPublications":false})";

} // namespace

TEST(CompanionSchedule, GoldenEncodingRoundTrips)
{
    CompanionSchedule doc = schedule({CompanionPost{QStringLiteral("d1"), QStringLiteral("2025-11-30T10:00:00.000Z"),
                                                    QStringLiteral("Launch / notes"), QStringLiteral("Quillmere"),
                                                    QStringLiteral("X"), since2001(786272400.5),
                                                    since2001(786000000.25), State::queued, true}});
    doc.published = QList<CompanionPublication>{
        {QStringLiteral("p1"), QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("linkedin"),
         since2001(786200000), std::nullopt,
         {QUrl(QStringLiteral("https://www.linkedin.com/feed/update/urn:li:share:1"))}, false}};
    doc.hasOlderPublications = false;
    EXPECT_EQ(doc.toJson(), kGolden);
    EXPECT_EQ(CompanionSchedule::fromJson(kGolden), doc);
}

TEST(CompanionSchedule, OptionalKeysStayAbsentThroughARoundTrip)
{
    // The keys are in another order, the id is in lower case and there is an unknown key. Reading
    // tolerates all three, and writing returns to the fixed order and drops the extra key.
    const QByteArray text = R"({"posts":[],"updatedAt":0,"sharing":false,"workspaceID":"6f1c2a9e-0b7d-4e4b-9d8e-3c2f1a0b9c8d","extra":[1]})";
    const CompanionSchedule doc = CompanionSchedule::fromJson(text);
    EXPECT_FALSE(doc.published.has_value());
    EXPECT_FALSE(doc.hasOlderPublications.has_value());
    EXPECT_EQ(doc.workspaceID, kWorkspace);
    EXPECT_EQ(doc.toJson(),
              QByteArray(R"({"workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D","sharing":false,"updatedAt":0,"posts":[]})"));
    // An explicit null for an optional key reads the same as a missing one.
    EXPECT_FALSE(CompanionSchedule::fromJson(R"({"workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D","sharing":true,"updatedAt":0,"posts":[],"published":null})")
                     .published.has_value());
}

TEST(CompanionSchedule, UnreadableDocumentsFailWhole)
{
    QByteArray valid = kGolden;
    // Each edit damages one place in a document that otherwise reads well: an unknown or null
    // state, a number for a boolean, a missing required key, a quoted number, a malformed id or
    // link, a wrong type for an optional key, and broken nesting. One bad entry fails the whole
    // document rather than being skipped.
    const std::pair<QByteArray, QByteArray> edits[] = {
        {R"("state":"queued")", R"("state":"paused")"},
        {R"("state":"queued")", R"("state":null)"},
        {R"("canCancel":true)", R"("canCancel":1)"},
        {R"(,"incomplete":false)", ""},
        {R"("updatedAt":786268800)", R"("updatedAt":"786268800")"},
        {R"("workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D")", R"("workspaceID":"workspace")"},
        {R"("https:\/\/www.linkedin.com\/feed\/update\/urn:li:share:1")", R"("https:\/\/bad host")"},
        {R"("hasOlderPublications":false)", R"("hasOlderPublications":"no")"},
        {R"("posts":[)", R"("posts":{"a":)"},
    };
    for (const auto& [from, to] : edits) {
        QByteArray broken = valid;
        // Without this check, an edit that no longer matched the golden text would leave the
        // document intact, and the cause of the failure below would be hard to see.
        ASSERT_TRUE(broken.contains(from)) << from.constData();
        broken.replace(from, to);
        EXPECT_THROW(CompanionSchedule::fromJson(broken), json::JsonReadError) << to.constData();
    }
    EXPECT_THROW(CompanionSchedule::fromJson(QByteArray(2 * 1024 * 1024, ' ')), json::JsonReadError);
}

TEST(CompanionSchedule, EqualityCoversEveryFieldAndTextByCanonicalEquivalence)
{
    CompanionSchedule a = schedule({post(QStringLiteral("d1"), QStringLiteral("r1"))});
    CompanionSchedule b = a;
    // The two titles differ in code units, one using a composed letter and the other a combining
    // accent, yet they count as equal.
    a.posts[0].title = QStringLiteral("Caf\u00e9");
    b.posts[0].title = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(a, b);
    // A single millisecond is enough to make two documents differ.
    b.updatedAt = b.updatedAt.addMSecs(1);
    EXPECT_NE(a, b);
    b = a;
    b.hasOlderPublications = false;
    EXPECT_NE(a, b);
    b = a;
    // One side now has a time where the other has none, so an absent value is not equal to a
    // present one.
    b.posts[0].lastUpdatedAt = a.posts[0].scheduledAt;
    EXPECT_NE(a, b);
}

TEST(CompanionSchedule, CancelFollowsTheStateTable)
{
    struct Case {
        State state;
        bool canCancel;
        std::optional<Code> error;
        State after;
    };
    // The state and canCancel are those of the stored entry, since the post passed in is a plain
    // queued one. Cancelling twice is accepted and changes nothing, a post being sent can no
    // longer be stopped, and canCancel false is reported as a change.
    const Case cases[] = {
        {State::queued, true, std::nullopt, State::cancelled},
        {State::review, true, std::nullopt, State::cancelled},
        {State::cancelled, true, std::nullopt, State::cancelled},
        {State::sending, true, Code::sending, State::sending},
        {State::queued, false, Code::changed, State::queued},
    };
    for (const Case& c : cases) {
        CompanionSchedule doc = schedule({post("d1", "r1", c.state, c.canCancel)});
        const CompanionSchedule before = doc;
        if (c.error) {
            EXPECT_EQ(codeOf([&] { doc.cancel(post("d1", "r1")); }), *c.error);
            // A refused cancel must leave the document exactly as it was.
            EXPECT_EQ(doc, before);
        } else {
            doc.cancel(post("d1", "r1"));
        }
        EXPECT_EQ(doc.posts[0].state, c.after);
    }
    CompanionSchedule doc = schedule({post("d1", "r1")});
    // The id matches but the revision does not, so the caller was looking at outdated content and
    // nothing may be cancelled on that basis.
    EXPECT_EQ(codeOf([&] { doc.cancel(post("d1", "r2")); }), Code::changed);
    // With sharing off, even a post that is in the list is reported as missing, by cancel and
    // claim alike.
    CompanionSchedule off = schedule({post("d1", "r1")}, false);
    EXPECT_EQ(codeOf([&] { off.cancel(post("d1", "r1")); }), Code::missing);
    EXPECT_EQ(codeOf([&] { off.claim(post("d1", "r1")); }), Code::missing);

    // Two entries alike: the first one is the one acted on.
    CompanionSchedule twice = schedule({post("d1", "r1"), post("d1", "r1")});
    twice.cancel(post("d1", "r1"));
    EXPECT_EQ(twice.posts[0].state, State::cancelled);
    EXPECT_EQ(twice.posts[1].state, State::queued);
}

TEST(CompanionSchedule, ClaimMarksSendingOrReplacesOlderRevisions)
{
    // A post in review can be claimed just like a queued one. The second claim is refused because
    // the first has marked the entry as sending, and that mark is what keeps one post from being
    // sent twice.
    CompanionSchedule doc = schedule({post("d1", "r1", State::review), post("d2", "r1")});
    doc.claim(post("d1", "r1"));
    EXPECT_EQ(doc.posts[0].state, State::sending);
    EXPECT_EQ(codeOf([&] { doc.claim(post("d1", "r1")); }), Code::sending);

    CompanionSchedule cancelled = schedule({post("d1", "r1", State::cancelled)});
    EXPECT_EQ(codeOf([&] { cancelled.claim(post("d1", "r1")); }), Code::cancelled);

    // No d1 entry has the claimed revision, so both are removed, even the cancelled r9, and the
    // caller's post is appended as sending. A cancellation therefore blocks a claim of its own
    // revision but not of another one.
    CompanionSchedule older = schedule({post("d1", "r0"), post("d2", "r1"), post("d1", "r9", State::cancelled)});
    CompanionPost fresh = post("d1", "r1");
    fresh.title = QStringLiteral("Fresh");
    older.claim(fresh);
    ASSERT_EQ(older.posts.size(), 2);
    EXPECT_EQ(older.posts[0].id, QStringLiteral("d2"));
    EXPECT_EQ(older.posts[1].title, QStringLiteral("Fresh"));
    EXPECT_EQ(older.posts[1].state, State::sending);
}

TEST(CompanionSchedule, MirrorKeepsCancellationsAndRunningSendsOfTheSameRevision)
{
    CompanionPost cancelled = post("d1", "r1", State::cancelled);
    cancelled.title = QStringLiteral("Old title");
    CompanionSchedule doc = schedule({cancelled, post("d2", "r1", State::sending), post("d3", "r1", State::cancelled),
                                      post("gone", "r1")});
    CompanionPost d1 = post("d1", "r1");
    d1.title = QStringLiteral("New title");
    // This list decides which posts remain and in what order: "gone" disappears, "new" arrives,
    // and d3 comes first although it was third before.
    const QList<CompanionPost> mac{post("d3", "r2"), d1, post("d2", "r1"), post("new", "r1")};
    const QDateTime now = since2001(786300000);

    CompanionSchedule transfer = doc;
    transfer.mirror(mac, now, false);
    ASSERT_EQ(transfer.posts.size(), 4);
    EXPECT_EQ(transfer.posts[0].state, State::queued); // another revision: the cancellation is lost
    // The stored entry is kept as a whole when its cancellation is carried over, so the new title
    // for the same revision is not taken.
    EXPECT_EQ(transfer.posts[1].title, QStringLiteral("Old title"));
    EXPECT_EQ(transfer.posts[1].state, State::cancelled);
    EXPECT_EQ(transfer.posts[2].state, State::sending);
    EXPECT_EQ(transfer.posts[3].id, QStringLiteral("new"));
    EXPECT_EQ(transfer.updatedAt, now);

    // The last argument decides what happens to entries marked as sending. With false the d2 entry
    // stays as it is, and with true the incoming queued post takes its place.
    doc.mirror(mac, now, true);
    EXPECT_EQ(doc.posts[2].state, State::queued); // an abandoned send is recovered

    // With two entries of one id, the first one decides.
    CompanionSchedule dup = schedule({post("d1", "r1"), post("d1", "r1", State::cancelled)});
    dup.mirror({post("d1", "r1")}, now, true);
    EXPECT_EQ(dup.posts[0].state, State::queued);
}

TEST(CompanionSchedule, SetPublishedKeepsTheLongestPrefixThatFits)
{
    CompanionSchedule doc = schedule({});
    // Each title has 1000 characters, so 600 publications are far more than one document holds.
    // The dates rise with the index, which shows that the cut follows list order and not time.
    const auto publication = [](int i) {
        return CompanionPublication{QString::number(i), QString(1000, u'a'), QStringLiteral("P"), QStringLiteral("x"),
                                    since2001(786200000 + i), std::nullopt, {}, false};
    };
    doc.setPublished({publication(1)});
    EXPECT_EQ(doc.hasOlderPublications, std::optional<bool>(false));
    EXPECT_EQ(doc.published->size(), 1);

    QList<CompanionPublication> many;
    for (int i = 0; i < 600; ++i)
        many.append(publication(i));
    doc.setPublished(many);
    EXPECT_EQ(doc.hasOlderPublications, std::optional<bool>(true));
    const qsizetype kept = doc.published->size();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, 600);
    EXPECT_LT(doc.toJson().size(), CompanionSchedule::byteLimit);
    // The last id proves that the kept entries are the first ones of the list without a gap,
    // because id and index are the same number.
    EXPECT_EQ(doc.published->last().id, QString::number(kept - 1));
    // The copy keeps the flag and everything else, so the one added publication is all that pushes
    // it to the limit. Together with the check above, this shows that the size must stay strictly
    // below byteLimit and that no room for another entry was wasted.
    CompanionSchedule longer = doc;
    longer.published = many.first(kept + 1);
    EXPECT_GE(longer.toJson().size(), CompanionSchedule::byteLimit);

    // Not even one fits: the list is empty, not absent, and the flag says older ones exist.
    CompanionSchedule crowded = schedule({});
    CompanionPost big = post("d1", "r1");
    // The title alone uses up the limit, so no publication could fit. Setting the list still
    // succeeds and does not throw.
    big.title = QString(CompanionSchedule::byteLimit, u'b');
    crowded.posts = {big};
    crowded.setPublished({publication(1)});
    EXPECT_EQ(crowded.published, std::optional<QList<CompanionPublication>>(QList<CompanionPublication>{}));
    EXPECT_EQ(crowded.hasOlderPublications, std::optional<bool>(true));
}

TEST(CompanionSchedule, TransferredStartsAFreshSharedDocument)
{
    CompanionSchedule doc = schedule({post("d1", "r1", State::cancelled), post("d2", "r1")});
    doc.published = QList<CompanionPublication>{};
    doc.hasOlderPublications = true;
    // A transfer must lead to a different workspace, so passing the document's own id is refused.
    EXPECT_EQ(codeOf([&] { (void)doc.transferred(kWorkspace, {}, since2001(1)); }), Code::changed);

    const CompanionSchedule next = doc.transferred(kOtherWorkspace, {post("d1", "r1"), post("d2", "r2")}, since2001(5));
    EXPECT_EQ(next.workspaceID, kOtherWorkspace);
    EXPECT_TRUE(next.sharing);
    EXPECT_FALSE(next.published.has_value());
    EXPECT_FALSE(next.hasOlderPublications.has_value());
    // The cancellation of d1 survives the move because the revision is unchanged. The source
    // document's publications and its flag do not come along.
    EXPECT_EQ(next.posts[0].state, State::cancelled);
    EXPECT_EQ(next.posts[1].revision, QStringLiteral("r2"));
    EXPECT_EQ(next.updatedAt, since2001(5));

    CompanionSchedule sending = schedule({post("d1", "r1", State::sending)});
    // A running send blocks the transfer even when the new list is empty.
    EXPECT_EQ(codeOf([&] { (void)sending.transferred(kOtherWorkspace, {}, since2001(1)); }), Code::sending);
}

TEST(CompanionSchedule, PostURLAcceptsOnlyPlainHttpsLinks)
{
    // The text must begin with lower-case https, and any user part, even an empty one, or a port,
    // even the default one, is refused. Length is counted in UTF-8 bytes: the prefix has 14, so
    // 1980 letters give 1994 and pass, while 1987 give 2001 and fail. 994 accented letters are
    // just 1008 characters but 2002 bytes, so they fail as well.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("https://x.com/quill/status/1"), true},
        {QStringLiteral("https://www.linkedin.com/feed/update/urn:li:share:1?x=1#f"), true},
        {QStringLiteral("http://x.com/a"), false},
        {QStringLiteral("HTTPS://x.com/a"), false},
        {QStringLiteral("https://user@x.com/a"), false},
        {QStringLiteral("https://user:pw@x.com/a"), false},
        {QStringLiteral("https://@x.com/a"), false},
        {QStringLiteral("https://x.com:443/a"), false},
        {QStringLiteral("https:///a"), false},
        {QStringLiteral("https:a"), false},
        {QStringLiteral("https://x.com/a b"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("https://x.com/") + QString(1980, u'a'), true},
        {QStringLiteral("https://x.com/") + QString(1987, u'a'), false},
        {QStringLiteral("https://x.com/") + QString(700, QChar(0x00e9)), true},
        {QStringLiteral("https://x.com/") + QString(994, QChar(0x00e9)), false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(CompanionPublication::postURL(text).has_value(), accepted) << qPrintable(text.left(60));
}

TEST(CompanionSchedule, ChannelNames)
{
    // Special spellings apply when the whole channel matches, as with "linkedin". Anything else
    // gets a capital at the start of each word and lower case after it, where a space or hyphen
    // starts a new word. That is why "LINKEDIN page" becomes "Linkedin Page".
    const std::pair<const char*, const char*> cases[] = {
        {"x", "X"}, {"linkedin", "LinkedIn"}, {"reddit", "Reddit"}, {"instagram", "Instagram"},
        {"tiktok", "TikTok"}, {"substack", "Substack"}, {"youtube", "Youtube"}, {"x-article", "X-Article"},
        {"LINKEDIN page", "Linkedin Page"}, {"", ""},
    };
    for (const auto& [channel, name] : cases) {
        CompanionPublication p;
        p.channel = QString::fromUtf8(channel);
        EXPECT_EQ(p.channelName(), QString::fromUtf8(name)) << channel;
    }
}

TEST(CompanionSchedule, ErrorMessages)
{
    EXPECT_EQ(CompanionScheduleError(Code::oversized).errorDescription(),
              QStringLiteral("There are too many upcoming posts to sync."));
    EXPECT_STREQ(CompanionScheduleError(Code::sending).what(), "Quillmere on your computer has already started sending this post.");
    // Errors are equal when their codes are, so they can be compared without looking at the text.
    EXPECT_EQ(CompanionScheduleError(Code::changed), CompanionScheduleError(Code::changed));
}
