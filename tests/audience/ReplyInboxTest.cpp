/*
 * Checks how ReplyInbox turns pages of mentions into stored records and sync state, and when it
 * sends a request at all. New mentions are asked for from sinceId upwards, with recentCursor and
 * recentHighId holding an unfinished catch-up, while historyCursor walks backwards on its own.
 * Most tests queue answers, refresh at a chosen time, and then compare the requests, the records
 * and the state. Others cover polling, read permission, the order of rows and the links that may
 * be shown.
 */
#include "ReplyInboxFixture.h"

#include "audience/WorkspaceAudience.h"

#include <QTimeZone>

using namespace quillmere;
using audience::ReplyInbox;
using audience::ReplyRow;
using test::errorOf;

namespace {

// A fixed moment handed in as the current time, so that stored timestamps can be compared exactly
// and waiting is tested by adding seconds.
const QDateTime t0 = QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
const QString incomplete = "X returned an incomplete reply page. Refresh again.";

class ReplyInboxTest : public test::ReplyInboxFixture {};

} // namespace

TEST_F(ReplyInboxTest, TheFirstPageStoresMentionsAndOpensTheHistory)
{
    // The quoted post comes first in the references, so the parent is right only if it is picked
    // by the type replied_to: post 100 and not post 50.
    QJsonObject reply = mention("120", "77", "Agreed!");
    reply.insert("in_reply_to_user_id", "9");
    reply.insert("referenced_tweets", QJsonArray{QJsonObject{{"type", "quoted"}, {"id", "50"}},
                                                 QJsonObject{{"type", "replied_to"}, {"id", "100"}}});
    // This one has gaps to fill: user 78 comes without a username, which gives the author "X
    // member", and the time cannot be read, which gives the time of the refresh.
    QJsonObject anonymous = mention("119", "78", "<b>hi</b>");
    anonymous.insert("created_at", "yesterday");
    const QJsonObject includes{
        {"users", QJsonArray{QJsonObject{{"id", "77"}, {"username", "ada"}, {"name", "Ada"}}, QJsonObject{{"id", "78"}}}},
        {"tweets", QJsonArray{QJsonObject{{"id", "100"}, {"text", "My post"}, {"author_id", "9"}}}}};
    answerPages({page({reply, anonymous, mention("118", "9", "my own post")}, {{"next_token", "older-1"}, {"newest_id", "120"}},
                      includes)});

    // The page holds three mentions, but 118 was written by account 9 itself and is left out, so
    // two are counted.
    EXPECT_EQ(refresh(false, t0), 2);

    const auto requests = mentionRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer x-token");
    EXPECT_EQ(requests[0].query.queryItemValue("max_results"), "25");
    EXPECT_EQ(requests[0].query.queryItemValue("expansions"), "author_id,referenced_tweets.id,referenced_tweets.id.author_id");
    // Nothing is known before the first page, so the request carries neither a lower bound nor a
    // page token.
    EXPECT_FALSE(requests[0].query.hasQueryItem("since_id"));
    EXPECT_FALSE(requests[0].query.hasQueryItem("pagination_token"));

    const WorkspaceRecord first = stored("reply-x-9-120");
    EXPECT_EQ(first["author"], "ada");
    EXPECT_EQ(first["kind"], "reply");
    EXPECT_EQ(first["status"], "unread");
    EXPECT_EQ(first["url"], "https://x.com/i/web/status/120");
    EXPECT_EQ(first["createdAt"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(first.fields.value("parent").toObject(),
              (QJsonObject{{"text", "My post"}, {"url", "https://x.com/i/web/status/100"}}));
    const WorkspaceRecord second = stored("reply-x-9-119");
    EXPECT_EQ(second["author"], "X member");
    EXPECT_EQ(second["kind"], "mention");
    EXPECT_EQ(second["createdAt"], workspaceTimestamp(t0));
    EXPECT_FALSE(second.fields.contains("parent"));
    EXPECT_FALSE(workspace->storedRecord("reply-x-9-118"));

    // On a first page the next_token leads to older mentions, so it becomes the history cursor and
    // sinceId can move to 120 at once.
    const QJsonObject state = syncState();
    EXPECT_EQ(state["sinceId"], "120");
    EXPECT_EQ(state["historyCursor"], "older-1");
    EXPECT_EQ(state["lastSuccessAt"], workspaceTimestamp(t0));
    EXPECT_FALSE(status.refreshingReplies());
}

TEST_F(ReplyInboxTest, CatchUpPagesKeepTheirRangeUntilTheLastOne)
{
    // The page names no newest_id, so sinceId 99 has to come from the mention itself. Its token
    // "hist" must survive the catch-up below.
    answerPages({page({mention("99")}, {{"next_token", "hist"}})});
    refresh(false, t0);
    audience::markReply(*workspace, "reply-x-9-99", "archived");

    // More new mentions than a page holds: the range stays, the token and the highest id are kept.
    answerPages({page({mention("105"), mention("104")}, {{"next_token", "more & C++"}, {"newest_id", "105"}}),
                 page({mention("100"), mention("99", "77", "edited")})});
    EXPECT_EQ(refresh(false, t0.addSecs(600)), 2);
    // Moving sinceId to 105 already would lose the mentions between 99 and 104 that the next page
    // still has to bring. The 105 waits in recentHighId instead.
    EXPECT_EQ(syncState()["sinceId"], "99");
    EXPECT_EQ(syncState()["recentCursor"], "more & C++");
    EXPECT_EQ(syncState()["recentHighId"], "105");

    // Mention 100 is new and 99 is already stored, so one is counted although the page holds two.
    EXPECT_EQ(refresh(false, t0.addSecs(1200)), 1);
    const auto requests = mentionRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].query.queryItemValue("since_id"), "99");
    // The token holds spaces, an ampersand and plus signs, which mean something else in a query
    // string. Decoding it fully shows that it was escaped and arrives unchanged.
    EXPECT_EQ(requests[2].query.queryItemValue("pagination_token", QUrl::FullyDecoded), "more & C++");
    // The last page has no next_token, so the range is closed. The new bound is the 105 kept from
    // the first page, not the 100 that is highest on this one.
    EXPECT_EQ(syncState()["sinceId"], "105");
    EXPECT_EQ(syncState()["recentCursor"], "");
    EXPECT_EQ(syncState()["recentHighId"], "");
    // A mention that comes again keeps the writer's status; its text is replaced.
    EXPECT_EQ(stored("reply-x-9-99")["status"], "archived");
    EXPECT_EQ(stored("reply-x-9-99")["text"], "edited");

    // The history: one page further back each time, then nothing more to ask.
    answerPages({page({mention("50")}, {})});
    EXPECT_TRUE(ReplyInbox::hasOlder(*workspace, account()));
    EXPECT_EQ(refresh(true, t0.addSecs(1300)), 1);
    EXPECT_EQ(mentionRequests().back().query.queryItemValue("pagination_token"), "hist");
    EXPECT_FALSE(mentionRequests().back().query.hasQueryItem("since_id"));
    EXPECT_FALSE(ReplyInbox::hasOlder(*workspace, account()));
    // The history page came without a token, so there is no cursor left: the call returns 0
    // without a request, and the total stays at four.
    EXPECT_EQ(refresh(true, t0.addSecs(1400)), 0);
    EXPECT_EQ(mentionRequests().size(), 4u);
}

// A poll on a workspace whose records stay on disk, as the window keeps it: it asks from where the
// last page ended, a mention that comes again keeps the writer's status, and nothing reads every
// record.
TEST_F(ReplyInboxTest, AWorkspaceLeftOnDiskPollsWithoutReadingEveryRecord)
{
    answerPages({page({mention("99")}, {{"newest_id", "99"}})});
    refresh(false, t0);
    audience::markReply(*workspace, "reply-x-9-99", "archived");
    for (int i = 0; i < 20; ++i)
        put("draft", {{"title", "Filler"}, {"content", "Text"}, {"platform", "x"}}, projectID);
    // Reopens the same folder, so the bound 99 and the archived status have to come from disk. The
    // inbox made by the next refresh uses this new workspace.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // A missing record becomes an empty one, so the comparisons below fail on its text and do not
    // read an empty optional.
    const auto storedNow = [this](const QString& id) { return workspace->storedRecord(id).value_or(WorkspaceRecord()); };

    answerPages({page({mention("101"), mention("99", "77", "edited")}, {{"newest_id", "101"}})});
    EXPECT_EQ(refresh(false, t0.addSecs(600)), 1);
    EXPECT_EQ(mentionRequests().back().query.queryItemValue("since_id"), "99");
    EXPECT_EQ(storedNow("reply-x-9-99")["status"], "archived");
    EXPECT_EQ(storedNow("reply-x-9-99")["text"], "edited");
    EXPECT_EQ(storedNow("reply-x-9-101")["status"], "unread");
    EXPECT_EQ(syncState()["sinceId"], "101");
    // Checked last, so that it covers the refresh, the lookups by id and the sync state together.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(ReplyInboxTest, HighestIdsCompareByLengthThenDigits)
{
    // Seeds a state under the key the inbox looks up. The 26-digit recentHighId is longer than an
    // accepted id; if it took part, it would win by length alone.
    workspace->set("replyInboxSync", QJsonObject{{account().connectionKey(),
                                                  QJsonObject{{"sinceId", "98"}, {"recentHighId", "12345678901234567890123456"}}}});
    answerPages({page({mention("100"), mention("99")}, {{"newest_id", "1a0"}})});
    refresh(false, t0);
    // Of 98, 99 and 100 the longest wins, where plain text order would choose 99. The newest_id
    // "1a0" is ignored: it is as long as 100 and would beat it at the second character.
    EXPECT_EQ(syncState()["sinceId"], "100");
}

TEST_F(ReplyInboxTest, PagesThatDoNotHoldTogetherStoreNothing)
{
    QJsonArray many;
    // One more than the 25 mentions a request asks for.
    for (int i = 1; i <= 26; ++i)
        many.append(mention(QString::number(100 + i)));
    QJsonObject withoutText = mention("101");
    withoutText.remove("text");
    // Each page breaks one rule: a count or data must be there, ids are digits of limited length,
    // text is required, and an error may not concern a mention or come with an empty result.
    const struct {
        const char* name;
        QJsonObject page;
    } cases[]{
        {"no data and no count", QJsonObject{{"meta", QJsonObject{}}}},
        {"26 mentions", page(many)},
        {"a 26-digit id", page({mention("12345678901234567890123456")})},
        {"an id with a letter", page({mention("12a")})},
        {"a hostile author id", page({mention("101", "7/../../users")})},
        {"a mention without text", page({withoutText})},
        {"an error about a mention", QJsonObject{{"data", QJsonArray{mention("101")}},
                                                 {"meta", QJsonObject{{"result_count", 1}}},
                                                 {"errors", QJsonArray{QJsonObject{{"resource_id", "101"}}}}}},
        {"errors without mentions", QJsonObject{{"meta", QJsonObject{{"result_count", 0}}},
                                                {"errors", QJsonArray{QJsonObject{{"resource_id", "77"}}}}}},
        {"an empty body", QJsonObject{}},
    };
    // The cases share one workspace. A refused page still records the attempt but no success, and
    // the busy flag is cleared on the way out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerPages({c.page});
        EXPECT_EQ(errorOf([&] { refresh(false, t0); }), incomplete);
        EXPECT_FALSE(status.refreshingReplies());
        EXPECT_EQ(syncState()["lastAttemptAt"], workspaceTimestamp(t0));
        EXPECT_FALSE(syncState().contains("lastSuccessAt"));
    }
    // Looked at after the loop, so a single mention stored by one of the cases would show here.
    // That includes the 26 mentions, which are well formed one by one.
    EXPECT_TRUE(ReplyInbox::rows(*workspace, account()).isEmpty());

    // Errors about an author or a post answered are fine while the count matches.
    answerPages({QJsonObject{{"data", QJsonArray{mention("101", "77")}},
                             {"meta", QJsonObject{{"result_count", 1}}},
                             {"errors", QJsonArray{QJsonObject{{"resource_id", "77"}}, QJsonObject{{"value", "77"}}}}}});
    // Resource 77 is the author and not mention 101, and the count of 1 equals the one mention
    // received.
    EXPECT_EQ(refresh(false, t0), 1);
    // No mentions at all, told by a count of 0, is a page too.
    answerPages({QJsonObject{{"meta", QJsonObject{{"result_count", 0}}}}});
    // The result is 0 as for nothing new, yet the page counts as a success, so lastSuccessAt moves
    // on by five seconds.
    EXPECT_EQ(refresh(false, t0.addSecs(5)), 0);
    EXPECT_EQ(syncState()["lastSuccessAt"], workspaceTimestamp(t0.addSecs(5)));
}

TEST_F(ReplyInboxTest, FailuresKeepTheAttemptAndThePollWaitsFiveMinutes)
{
    answerRaw(429, R"({"title":"Too Many Requests"})");
    // Monitoring off: the poll does nothing and says nothing.
    test::await(inbox().poll(t0));
    EXPECT_TRUE(mentionRequests().empty());
    EXPECT_FALSE(workspace->notice());

    test::await(inbox().setMonitoring(true));
    EXPECT_TRUE(ReplyInbox::monitoring(*workspace, account()));
    // A poll does not throw when the platform refuses: the sentence goes to the workspace notice.
    // A refresh, further down, throws it to the caller.
    test::await(inbox().poll(t0));
    EXPECT_EQ(mentionRequests().size(), 1u);
    EXPECT_EQ(workspace->notice(), "The platform reached a rate limit. Wait before retrying.");
    EXPECT_EQ(syncState()["lastAttemptAt"], workspaceTimestamp(t0));
    EXPECT_FALSE(status.refreshingReplies());

    // The wait runs from the last attempt, even a failed one: 60 seconds after t0 sends nothing,
    // while exactly 300 seconds is enough.
    test::await(inbox().poll(t0.addSecs(60)));
    EXPECT_EQ(mentionRequests().size(), 1u);
    answerPages({page({mention("101")})});
    test::await(inbox().poll(t0.addSecs(300)));
    EXPECT_EQ(mentionRequests().size(), 2u);
    EXPECT_EQ(ReplyInbox::lastChecked(*workspace, account()), t0.addSecs(300));

    // A server error and an unreadable answer are sentences too; the last check stays.
    answerRaw(500, "oops");
    EXPECT_EQ(errorOf([&] { refresh(false, t0.addSecs(900)); }), "The social service returned HTTP 500.");
    answerRaw(200, "[1,2]");
    // A refresh asked for directly does not wait: this one is sent a second after the failure
    // before it.
    EXPECT_EQ(errorOf([&] { refresh(false, t0.addSecs(901)); }), "The service returned an unreadable response.");
    EXPECT_EQ(ReplyInbox::lastChecked(*workspace, account()), t0.addSecs(300));

    // Reconnecting the account: monitoring reads as off and the sync starts afresh.
    connect(account("2026-02-01T00:00:00.000Z"));
    // The id is the same but connectedAt differs, so the choice made for the earlier connection
    // does not carry over.
    EXPECT_FALSE(ReplyInbox::monitoring(*workspace, account("2026-02-01T00:00:00.000Z")));
    // The poll key is read from the workspace without the account, so it still names x:9 until
    // monitoring is switched off.
    EXPECT_EQ(ReplyInbox::pollKey(*workspace), "x:9");
    test::await(inbox().setMonitoring(false));
    EXPECT_EQ(ReplyInbox::pollKey(*workspace), std::nullopt);
}

TEST_F(ReplyInboxTest, AnAccountThatMayNotReadOrHasAHostileIdSendsNothing)
{
    ManagedSocialAccount noRead = account();
    // The scope "tweet.readonly" begins with tweet.read but is another scope, so scopes must be
    // compared whole and not by prefix.
    noRead.session.scopes = "tweet.readonly,tweet.write";
    connect(noRead);
    EXPECT_EQ(errorOf([&] { refresh(false, t0); }), "Connect X with read permission in Connections.");
    EXPECT_EQ(errorOf([&] { test::await(inbox().setMonitoring(true)); }),
              "Connect X with read permission before enabling monitoring.");
    // The refusal comes before the setting is written, so no trace of monitoring is left.
    EXPECT_FALSE(workspace->settings().contains("replyMonitoringX"));

    ManagedSocialAccount commas = account();
    // Scopes may be separated by commas or by several spaces, and stand in either order.
    commas.session.scopes = "users.read,tweet.read";
    EXPECT_TRUE(ReplyInbox::canRead(commas));
    commas.session.scopes = "users.read   tweet.read";
    EXPECT_TRUE(ReplyInbox::canRead(commas));

    ManagedSocialAccount hostile = account();
    hostile.id = "9/../../2/tweets";
    connect(hostile);
    EXPECT_EQ(errorOf([&] { refresh(false, t0); }), "Connect X with read permission in Connections.");
    // Calls the client without the inbox: it checks the account id itself and gives the same
    // sentence.
    EXPECT_EQ(errorOf([&] { test::await(social::XClient(SocialTransport(http)).mentions("9%2F..", std::nullopt, "", "t")); }),
              "Connect X with read permission in Connections.");
    disconnect();
    EXPECT_EQ(errorOf([&] { refresh(false, t0); }), "Connect X with read permission in Connections.");
    // Covers the refusals above together: they happen before a request is sent and before an
    // attempt is recorded.
    EXPECT_TRUE(mentionRequests().empty());
    EXPECT_FALSE(syncState().contains("lastAttemptAt"));
    // An older page without a history asks nothing and never shows as busy.
    connect(account());
    EXPECT_EQ(refresh(true, t0), 0);
    EXPECT_TRUE(mentionRequests().empty());
}

TEST_F(ReplyInboxTest, RowsAreNewestFirstWithTheAnsweredOnesReplied)
{
    // Puts the record straight into the store, so that a test can choose a time and a status that
    // no page would give.
    auto reply = [&](const QString& post, const QString& accountID, const QString& createdAt, const QString& state) {
        put("reply-inbox", {{"id", QString("reply-x-" + accountID + "-" + post)}, {"accountId", accountID}, {"postId", post},
                            {"createdAt", createdAt}, {"status", state}, {"author", QString("a" + post)}});
    };
    reply("1", "9", "2026-03-01T10:00:00.000Z", "unread");
    reply("2", "9", "not a time", "drafted");
    reply("3", "9", "2026-03-01T10:00:00.000Z", "archived");
    reply("4", "9", "2026-03-02T10:00:00.000Z", "drafted");
    reply("5", "8", "2026-03-03T10:00:00.000Z", "unread");
    // A publication answers a mention only when platform, state, account and replyToId all fit.
    // The three made for mention 1 each miss one of the first three.
    auto publication = [&](const QString& replyTo, const QString& platform, const QString& state, const QString& accountID) {
        put("publication", {{"platform", platform}, {"status", state}, {"accountId", accountID}, {"replyToId", replyTo}});
    };
    publication("4", "x", "published", "9");
    publication("3", "x", "published", "9");
    publication("1", "x", "partial", "9");
    publication("1", "linkedin", "published", "9");
    publication("1", "x", "published", "8");

    // Mention 5 belongs to account 8 and drops out. Mention 4 is the newest and is replied; 3 has
    // a fitting publication too, but it is archived and does not show as replied.
    const QList<ReplyRow> rows = ReplyInbox::rows(*workspace, account());
    QStringList order;
    for (const ReplyRow& row : rows)
        order << QString(row.record["postId"] + (row.replied ? "r" : ""));
    // Equal times keep the store's order (most recently stored first); an unreadable time is last.
    EXPECT_EQ(order, (QStringList{"4r", "3", "1", "2"}));
    // Being replied is worked out beside the status, which stays as it was stored.
    EXPECT_EQ(rows[0].status, ReplyStatus::drafted);
    EXPECT_TRUE(rows[1].ignored());

    // Without a connection every account's mentions are listed and none is replied.
    disconnect();
    EXPECT_EQ(ReplyInbox::rows(*workspace, std::nullopt).size(), 5);
    EXPECT_FALSE(ReplyInbox::monitoring(*workspace, std::nullopt));
    EXPECT_FALSE(ReplyInbox::hasOlder(*workspace, std::nullopt));
    EXPECT_EQ(ReplyInbox::lastChecked(*workspace, std::nullopt), std::nullopt);
}

TEST_F(ReplyInboxTest, OnlySecureLinksOnXsOwnHostAreShown)
{
    // The host must be exactly x.com: a subdomain or a longer name that starts with it does not
    // count. A user name, a port or another scheme also rules a link out.
    const struct {
        const char* url;
        bool shown;
    } cases[]{
        {"https://x.com/i/web/status/1", true},       {"http://x.com/i/web/status/1", false},
        {"https://twitter.com/i/web/status/1", false}, {"https://mobile.x.com/i/web/status/1", false},
        {"https://x.com.evil.example/1", false},      {"https://user@x.com/1", false},
        {"https://x.com:8443/1", false},              {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyInbox::shownLink(c.url).has_value(), c.shown) << c.url;
}
