// The last-30-days brief run over the research services' TLS fake and a scripted writing model,
// into a real workspace: what is searched, what the model is given, what is stored, and when
// nothing is.
#include "support/WorkspaceFixture.h"

#include "SearchServices.h"
#include "base/Json.h"
#include "research/BriefRun.h"
#include "support/RecordingWritingModel.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QLocale>

#include <algorithm>

#include <map>

using namespace quillmere;
using namespace quillmere::research;
using test::answer;
using test::FakeResponse;
using test::RecordedRequest;

namespace brief_run_test {

// The fake answers are dated from this instant and the run is given it as its clock, so their ages
// do not depend on when a test executes.
const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-60);

QString daysAgo(int days) { return workspaceTimestamp(now.addDays(-days)); }

FakeResponse feed(const QByteArray& items)
{
    FakeResponse response = answer(200, "<rss><channel>" + items + "</channel></rss>");
    response.contentType = "application/rss+xml";
    return response;
}

// Joins the workspace fixture with fake search services and a scripted model. A test scripts the
// answers first, then calls run, and afterwards reads the requests, the model's calls, the
// progress reports and the stored records.
class BriefRun : public test::WorkspaceFixture {
protected:
    test::SearchServices services;
    test::RecordingWritingModel model;
    // Every progress report of the runs, in order.
    QList<QList<SourceProgress>> progress;

    // Scripts two Hacker News stories, one news item and a failing GitHub. A run over them has
    // three pieces of evidence and one failed source, the numbers the tests below count on.
    void answerEverySource()
    {
        // The second story's text is 2000 characters long, above the 1600 that the first test
        // allows for a source handed to the model.
        services.server.on("GET", "/api/v1/search", [](const RecordedRequest&) {
            const QJsonObject hits{{"hits", QJsonArray{
                QJsonObject{{"objectID", "11"}, {"title", "Harbour tides move"}, {"created_at", daysAgo(2)}, {"points", 40}},
                QJsonObject{{"objectID", "12"}, {"title", "Ferry timetables"}, {"story_text", QString(2000, u'w')},
                            {"created_at", daysAgo(3)}, {"points", 5}}}}};
            return answer(200, json::write(hits));
        });
        services.server.on("GET", "/search/issues", [](const RecordedRequest&) { return answer(500); });
        // The C locale gives English day and month names, as RSS dates need, whatever the
        // machine's language. The format has no zone, so GMT is added by hand; that is right
        // because now is in UTC.
        const QByteArray pubDate = QLocale::c().toString(now.addDays(-1), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toUtf8() + " GMT";
        // The date is captured by copy because the handler is called after this function has
        // returned.
        services.server.on("GET", "/rss/search", [pubDate](const RecordedRequest&) {
            return feed("<item><title>Tide news - Harbour Daily</title><link>https://news.google.com/rss/articles/A1</link>"
                        "<pubDate>" + pubDate + "</pubDate></item>");
        });
    }

    // Waits for the coroutine to finish, so studio and runServices, both locals, outlive the run
    // that uses them. The sources are named in an order different from the one expected in
    // coverage and progress, which lets the tests see that the run sets its own order.
    WorkspaceRecord run(const QString& topic, bool synthesize = true)
    {
        const ContentStudio studio(*workspace, false, model.model());
        recent_research::BriefRunServices runServices{.sources = {services.client, services.secrets, {}, {}},
                                                     .hasXAccount = {},
                                                     .ownXName = {},
                                                     .progress = [this](const QList<SourceProgress>& sources) {
                                                         // Keeps a copy of each report, so a later report
                                                         // cannot change what an earlier one showed.
                                                         progress.append(sources);
                                                     }};
        return test::await(recent_research::run(studio, runServices, topic, projectID,
                                                {RecentResearchSource::github, RecentResearchSource::news,
                                                 RecentResearchSource::hackernews},
                                                synthesize, false, now));
    }

    QList<WorkspaceRecord> briefs() const
    {
        QList<WorkspaceRecord> found;
        for (const WorkspaceRecord& record : workspace->records())
            if (record.kind == QLatin1String("discovery"))
                found << record;
        return found;
    }
};

TEST(BriefRunQuery, TheSearchQueryDropsColonsQuotesAndControlsAndCollapsesSpaces)
{
    EXPECT_EQ(recent_research::searchQuery(QStringLiteral("AI: agents")), "AI agents");
    // The quotes, the zero-width space and the tab all go, and what is left is joined by single
    // spaces. The plus signs stay, as a topic such as C++ would lose its meaning without them.
    EXPECT_EQ(recent_research::searchQuery(QStringLiteral("  \"C++\"\u200b tools\tnow ")), "C++ tools now");
    // Topics made up only of dropped characters leave an empty query, which is refused with an
    // error instead of being searched.
    for (const QString& topic : {QStringLiteral(":\"::\""), QStringLiteral(" \u0007 ")})
        EXPECT_EQ(test::errorOf([&] { recent_research::searchQuery(topic); }), "Enter a searchable research topic.");
}

// Follows one brief from the typed topic to the stored record, with GitHub failing on the way: the
// other two sources must still be enough for a complete brief.
TEST_F(BriefRun, SearchesTheSourcesAtOnceRanksTheEvidenceAndStoresTheCitedBrief)
{
    answerEverySource();
    // The model cites the numbers it was given. The first finding names source 1 twice, and the
    // second mixes a valid number with 99, which no source has.
    model.answer(QJsonObject{
        {"findings", QJsonArray{QJsonObject{{"title", "Tides matter"}, {"text", "Two sources agree."}, {"source_ids", QJsonArray{"1", "2", "1"}}},
                                QJsonObject{{"title", "Unknown"}, {"text", "Cites 99."}, {"source_ids", QJsonArray{"1", "99"}}}}},
        {"angles", QJsonArray{QJsonObject{{"source_id", "2"}, {"angle", "A ferry angle"}}}}});

    const WorkspaceRecord brief = run(QStringLiteral("AI: tides"));

    // Each source was asked once, for the cleaned query; the model got the topic as typed.
    const std::map<QString, QString> queryOf{{"/api/v1/search", "query"}, {"/search/issues", "q"}, {"/rss/search", "q"}};
    const auto requests = services.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The path selects the parameter that holds the query, and an unexpected path makes at()
    // throw. The check is for containment because a source may put its own search terms around the
    // phrase.
    for (const RecordedRequest& sent : requests) {
        const QString asked = sent.query.queryItemValue(queryOf.at(sent.path), QUrl::FullyDecoded);
        EXPECT_TRUE(asked.contains(QStringLiteral("AI tides"))) << sent.path.toStdString() << " " << asked.toStdString();
    }
    ASSERT_EQ(model.calls().size(), 1);
    const QJsonObject given = model.calls().first().context;
    EXPECT_EQ(given.value("topic").toString(), "AI: tides");
    const QJsonArray sources = given.value("sources").toArray();
    ASSERT_EQ(sources.size(), 3);
    // Evidence is numbered from 1 in the order it is handed over, so the IDs are "1", "2" and "3".
    // The findings and angles in the model's answer refer to these numbers.
    for (qsizetype at = 0; at < sources.size(); ++at) {
        EXPECT_EQ(sources.at(at).toObject().value("id").toString(), QString::number(at + 1));
        EXPECT_LE(sources.at(at).toObject().value("text").toString().size(), 1600);
    }

    EXPECT_EQ(brief.kind, "discovery");
    EXPECT_EQ(brief[QStringLiteral("platform")], "last30days");
    EXPECT_EQ(brief[QStringLiteral("title")], "AI: tides");
    EXPECT_EQ(brief[QStringLiteral("focus")], "");
    // Coverage in source order, whatever order the sources were asked in.
    EXPECT_EQ(brief.fields.value("coverage").toArray(),
              (QJsonArray{QJsonObject{{"platform", "News"}, {"status", "searched"}, {"count", 1}},
                          QJsonObject{{"platform", "Hacker News"}, {"status", "searched"}, {"count", 2}},
                          QJsonObject{{"platform", "GitHub"}, {"status", "failed"}, {"count", 0}}}));
    // An unknown ID costs only the finding that cites it. An imported brief with the same fault is
    // refused as a whole.
    const QJsonArray findings = brief.fields.value("findings").toArray();
    ASSERT_EQ(findings.size(), 1) << "a finding citing an id nobody was given is dropped";
    const QJsonArray cited = findings.at(0).toObject().value("sourceURLs").toArray();
    EXPECT_EQ(cited.size(), 2) << "a source cited twice is linked once";
    // All the evidence is saved, including the third source, which no finding cites.
    EXPECT_EQ(brief.fields.value("items").toArray().size(), 3);
    EXPECT_EQ(briefs().size(), 1);

    // Progress: every source searching at the start, then one more source settled at each report,
    // in source order, the failed one with its sentence.
    ASSERT_EQ(progress.size(), 4);
    const QList<RecentResearchSource> order{RecentResearchSource::news, RecentResearchSource::hackernews,
                                            RecentResearchSource::github};
    // The report's index equals the number of settled sources: report 0 has none, report 3 has all
    // three. That is why three sources make four reports. Which source settles first is left open,
    // since they are searched at the same time.
    for (qsizetype report = 0; report < progress.size(); ++report) {
        ASSERT_EQ(progress.at(report).size(), 3);
        int settled = 0;
        for (qsizetype at = 0; at < 3; ++at) {
            EXPECT_EQ(progress.at(report).at(at).source, order.at(at));
            // An outcome is empty while its source is still being searched, so has_value adds 1
            // for each settled source.
            settled += progress.at(report).at(at).outcome.has_value();
        }
        EXPECT_EQ(settled, report);
    }
    const QList<SourceProgress>& last = progress.last();
    EXPECT_EQ(last.at(0).outcome, CoverageStatus::searched);
    EXPECT_EQ(last.at(1).outcome, CoverageStatus::searched);
    EXPECT_EQ(last.at(2).outcome, CoverageStatus::failed);
    EXPECT_TRUE(last.at(2).sentence.startsWith(QStringLiteral("GitHub"))) << last.at(2).sentence.toStdString();
    EXPECT_TRUE(last.at(0).sentence.isEmpty());
}

// The model's failure does not throw out of run. The evidence is stored without findings, and
// focus carries the note that tells the reader why.
TEST_F(BriefRun, AFailedSynthesisStillStoresTheDatedSourcesWithANote)
{
    answerEverySource();
    model.fail(QStringLiteral("The provider is down."));
    const WorkspaceRecord brief = run(QStringLiteral("tides"));
    EXPECT_EQ(brief[QStringLiteral("focus")], "Synthesis was unavailable. The dated sources are saved below.");
    EXPECT_TRUE(brief.fields.value("findings").toArray().isEmpty());
    EXPECT_EQ(brief.fields.value("items").toArray().size(), 3);

    // Without synthesis the model is never asked, and no note is kept.
    const WorkspaceRecord plain = run(QStringLiteral("tides"), false);
    // The one call belongs to the first run, so the second run added none.
    EXPECT_EQ(model.calls().size(), 1);
    EXPECT_EQ(plain[QStringLiteral("focus")], "");
}

// Two kinds of failure, told apart by the request count: three failing services are each asked
// once, while topics that cannot be used are refused before any request. In both the model is not
// called and no record is stored.
TEST_F(BriefRun, NothingIsStoredWhenNoSourceRespondsOrTheTopicCannotBeSearched)
{
    for (const char* path : {"/api/v1/search", "/search/issues", "/rss/search"})
        services.server.on("GET", path, [](const RecordedRequest&) { return answer(503); });
    EXPECT_EQ(test::errorOf([&] { run(QStringLiteral("tides")); }), "No research source responded. Try again in a moment.");
    EXPECT_EQ(test::errorOf([&] { run(QStringLiteral("\"::\"")); }), "Enter a searchable research topic.");
    // One character over the limit of 180.
    EXPECT_EQ(test::errorOf([&] { run(QString(181, u'a')); }), "Enter a research topic up to 180 characters.");
    EXPECT_TRUE(model.calls().isEmpty());
    EXPECT_TRUE(briefs().isEmpty());
    // The unsearchable topics never reached a service.
    EXPECT_EQ(services.server.requests().size(), 3u);
}

TEST(BriefRunEvidence, RepliesRepostsAndTheWritersOwnXPostsNeverBecomeEvidence)
{
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // Builds a post dated one day before the reference time. Keys in extra are added last, so they
    // can also replace a default.
    const auto post = [&](const QString& id, const QString& author, QJsonObject extra = {}) {
        QJsonObject item{{"title", QString("Post " + id)}, {"text", QString("Text " + id)}, {"url", QString("https://x.com/i/web/status/" + id)},
                         {"author", author}, {"postedAt", workspaceTimestamp(at.addDays(-1))}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            item.insert(it.key(), it.value());
        return item;
    };
    // Posts 2, 3 and 4 have to go: the writer's own name despite other case and a stray @ at the
    // end, a reply, and a repost. Post 5 stays because its isReply is the text "true", and only a
    // JSON boolean marks a reply.
    SearchResult result{RecentResearchSource::x,
                        {post("1", "ana"), post("2", "@Me@"), post("3", "bo", QJsonObject{{"isReply", true}}),
                         post("4", "cy", QJsonObject{{"isRepost", true}}), post("5", "dee", QJsonObject{{"isReply", QStringLiteral("true")}})},
                        CoverageStatus::searched, {}};
    QStringList kept;
    for (const recent_research::Evidence& evidence : recent_research::evidenceOf(result, at, QStringLiteral("@me")))
        kept << evidence.author;
    EXPECT_EQ(kept, (QStringList{"ana", "dee"}));
    // Elsewhere a post by the same name is kept: only X posts are the writer's own.
    result.source = RecentResearchSource::reddit;
    // Post 2 now joins posts 1 and 5. The reply and the repost are still left out, so that rule
    // does not depend on the source.
    EXPECT_EQ(recent_research::evidenceOf(result, at, QStringLiteral("me")).size(), 3);
}

// Four requests are made while no run can finish. Those with an equal project, topic, choice of
// sources and synthesis must share one run, and the title, which carries the run's number, shows
// who got which result.
TEST_F(BriefRun, ABriefAskedForAgainWhileItIsSearchedWaitsForTheSameRun)
{
    int started = 0;
    CancellationToken release;
    // Stands in for the real search. The number is taken before the wait, so each run keeps its
    // own even though all of them finish later. The token passed in is ignored; release alone
    // decides when a run goes on.
    const auto start = [&](CancellationToken) -> QCoro::Task<WorkspaceRecord> {
        const int number = ++started;
        // Holds the run open. Without this wait the first run could be over before the second
        // request came, and there would be nothing to join.
        co_await qCoro(release.notifier(), &CancellationNotifier::cancelled);
        co_return put(QStringLiteral("discovery"), {{"platform", "last30days"}, {"title", QString::number(number)}}, projectID);
    };
    // Empty means not answered yet, which the wait below relies on.
    QList<std::optional<QString>> titles(4);
    // The slot number is captured by value because the callback fires after ask has returned;
    // titles is captured by reference and must outlive all the callbacks.
    const auto ask = [&](int at, const QString& topic, QList<RecentResearchSource> sources, bool synthesize) {
        QCoro::connect(recent_research::runOnce(projectID, topic, sources, synthesize, false, start, {}), qApp,
                       [&titles, at](const WorkspaceRecord& brief) { titles[at] = brief.title(); });
    };
    using enum RecentResearchSource;
    // Letter case and spacing make no other topic; the order the sources were named in no other
    // choice; other sources or synthesis do.
    ask(0, QStringLiteral("Grid storage"), {news, github}, false);
    // Joins the first run: case, spacing and the order of the sources differ, but the request is
    // the same.
    ask(1, QStringLiteral("  grid   STORAGE "), {github, news}, false);
    ask(2, QStringLiteral("Grid storage"), {news}, false);
    ask(3, QStringLiteral("Grid storage"), {news, github}, true);
    // Four requests, three runs. This is checked before the release, so the second request must
    // have joined a run still in progress and not picked up a finished result.
    EXPECT_EQ(started, 3);
    // Cancelling the token is used as a signal here: it wakes all three waiting runs at once, and
    // each then stores its record.
    release.cancel();
    // The callbacks may need the event loop to run, so the titles cannot be read straight after
    // the release. The assertion also ends the test before empty titles are compared, as two empty
    // ones would count as equal.
    ASSERT_TRUE(test::waitUntil([&] { return std::all_of(titles.begin(), titles.end(), [](const auto& t) { return t.has_value(); }); }));
    EXPECT_EQ(titles[0], titles[1]);
    EXPECT_NE(titles[0], titles[2]);
    EXPECT_NE(titles[0], titles[3]);
}

} // namespace brief_run_test
