// The research tools of the built program (--mcp) all the way through a run: Hacker News, GitHub,
// the news feed and the writing model are one TLS fake on 127.0.0.1 that records every request,
// reached through the program's endpoints file. The model's key is stored by the program's own
// credential tool in a keyring of the test's own, so no other test's keys reach the run.
#include "ResearchProgram.h"

#include "research/ResearchRecords.h"
#include "support/FakeHttpServer.h"

#include <QLocale>
#include <QSslCertificate>

#include <cmath>
#include <memory>

namespace research_tool_run_test {

using namespace quillmere;
using test::FakeResponse;
using test::RecordedRequest;
using test::ToolAnswer;

const QString modelKey = QStringLiteral("sk-test-research-run-0001");
const QString newsArticles = QStringLiteral("https://news.google.com/rss/articles/");
// A finding of 1,161 characters (the most kept is 1,200): stored and handed back whole, never
// shortened for the answer.
const QString longFinding = QStringLiteral("Two sources report faster builds. ").repeated(34).trimmed() + QStringLiteral(" Both.");

QString hostOf(ServiceEndpoints::Service service) { return ServiceEndpoints::base(service).host(); }

// Hacker News and GitHub times: UTC, whole seconds.
QString daysAgo(double days)
{
    // daysAgo(45) goes back 3,888,000 seconds, which puts a story outside a thirty-day window
    // whenever the test runs. A negative number of days would give a time in the future.
    return QDateTime::currentDateTimeUtc().addSecs(qint64(-days * 86400)).toString(Qt::ISODate);
}

// An RSS date, as the news feed writes it.
QByteArray rssDaysAgo(double days)
{
    // The C locale keeps day and month names in English whatever the machine's language, as RSS
    // dates need. The quoted 'GMT' is copied as it stands, so the time must already be UTC.
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc().addSecs(qint64(-days * 86400)), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

FakeResponse jsonAnswer(const QJsonObject& body) { return test::answer(200, json::write(body)); }

// The writing model's answer to the brief, to the search plan and to the assessment, told apart by
// the instructions it is given. The brief cites the first two sources (and once an unknown one);
// the assessment keeps the news item about the new route and rates the other too low.
FakeResponse modelAnswer(const RecordedRequest& request)
{
    // A body that is not a JSON object becomes an empty one, so its instructions match no branch
    // and the request gets the 400 answer below.
    const QJsonObject body = json::parseObject(request.body).value_or(QJsonObject());
    const QString instructions = body.value("instructions").toString();
    // The input is itself JSON, carried as a string inside the body, so it takes a second parse.
    const QJsonObject input = json::parseObject(body.value("input").toString().toUtf8()).value_or(QJsonObject());
    QJsonObject answer;
    if (instructions.startsWith("Write a concise recent research brief")) {
        // Source ids are places in the ranked list counted from 1, so the same answer cites
        // different links when the list differs. The finding that cites 9 has no source behind it,
        // as at most three are sent, and the expected findings leave it out. The angle for source
        // 2 must end up on the second item and on no other.
        answer = {{"findings", QJsonArray{QJsonObject{{"title", "Modules speed up builds"},
                                                      {"text", longFinding},
                                                      {"source_ids", QJsonArray{"1", "2"}}},
                                          QJsonObject{{"title", "Uncited"}, {"text", "Nothing backs this."},
                                                      {"source_ids", QJsonArray{"9"}}}}},
                  {"angles", QJsonArray{QJsonObject{{"source_id", "2"}, {"angle", "Compare the build numbers."}}}}};
    } else if (instructions.startsWith("Choose three specific searches")) {
        // Two of the three searches are plain. The third contains OR, and the test expects it to
        // be missing from both the stored topics and the feed requests.
        answer = {{"focus", "Ferry services"},
                  {"topics", QJsonArray{QJsonObject{{"topic", "Ferry timetables"}, {"query", "ferry timetables"}},
                                        QJsonObject{{"topic", "Harbour works"}, {"query", "harbour works"}},
                                        QJsonObject{{"topic", "Either"}, {"query", "ferries OR harbours"}}}}};
    } else if (instructions.startsWith("Assess the relevance")) {
        QJsonArray items;
        for (const QJsonValue& candidate : input.value("candidates").toArray()) {
            const bool route = candidate["text"].toString().startsWith("New ferry route");
            // The two ratings sit on either side of the limit of 70, so 88 is kept and 60 is
            // dropped. The spaces and the line break around the headline are there to be trimmed
            // off.
            items.append(QJsonObject{{"id", candidate["id"]},
                                     {"relevance", route ? 88 : 60},
                                     {"headline", "  A new route across the bay \n"},
                                     {"hook", "The bay gets a second ferry."},
                                     {"whyItFits", "The project follows ferry services."},
                                     {"angle", "Ask riders what the new route changes."}});
        }
        answer = {{"items", items}};
    } else {
        return test::answer(400, R"({"error": {"message": "Unexpected instructions."}})");
    }
    const QJsonObject message{{"type", "message"},
                              {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", QString::fromUtf8(json::write(answer))}}}}};
    return jsonAnswer({{"status", "completed"}, {"output", QJsonArray{message}}});
}

QByteArray newsItem(const QByteArray& title, const QByteArray& article, double days)
{
    // Title and article go in unescaped, so they must hold no ampersands or angle brackets. The
    // titles used below end in the source's name, which the stored title must lose.
    return "<item><title>" + title + "</title><link>" + newsArticles.toUtf8() + article + "</link><source>Coast Daily</source><pubDate>"
        + rssDaysAgo(days) + "</pubDate></item>";
}

// Runs the built program against one fake server. SetUp points the program at the fake through the
// endpoints file and registers the model's handler. A test adds the handlers for its own sources,
// makes its calls through serve or serveWithModel, and then takes what the server saw through
// newRequests.
class ResearchToolRun : public test::ResearchProgram {
protected:
    // Covers Apify and X too, which neither test expects to be asked, so that a stray request to
    // them would land on the fake and upset the request counts.
    static QStringList hosts()
    {
        using Service = ServiceEndpoints::Service;
        QStringList names;
        for (const Service service : {Service::hackerNewsSearch, Service::githubApi, Service::newsSearch, Service::apifyApi,
                                      Service::xApi, Service::openai})
            names << hostOf(service);
        return names;
    }

    void SetUp() override
    {
        ResearchProgram::SetUp();
        workspace->set(QStringLiteral("mcpEnabled"), true);
        workspace->set(QStringLiteral("mcpAllowCredentialSetup"), true);
        workspace->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
        workspace->set(QStringLiteral("provider"), QStringLiteral("openai"));
        workspace->set(QStringLiteral("openaiModel"), QStringLiteral("gpt-test"));
        // The authority may be several certificates. Their PEM texts are joined into one string,
        // which can go through Latin-1 because PEM is plain ASCII.
        QByteArray authority;
        for (const QSslCertificate& certificate : server.authority())
            authority += certificate.toPem();
        endpoints = server.writeEndpointsFile(folder.path(), hosts(),
                                              {{"loopbackAuthorities", QString::fromLatin1(authority)}});
        server.on("POST", "/v1/responses", modelAnswer);
    }

    // The calls, after the writing model's key has been stored in a keyring of this test's own;
    // the answers to `calls` alone.
    QList<ToolAnswer> serveWithModel(const QList<QPair<QString, QJsonObject>>& calls)
    {
        // Made on first use and kept for later calls, so a test that loops over cases runs one
        // keyring rather than one per case.
        if (!ownKeyring)
            ownKeyring = std::make_unique<test::PrivateKeyring>(folder.file(QStringLiteral("keyring")));
        if (!ownKeyring->ready()) {
            // ADD_FAILURE rather than an ASSERT, because a fatal assertion needs a function that
            // returns void. The empty list then stops the caller at its own size check.
            ADD_FAILURE() << "no keyring of the test's own started: " << ownKeyring->problem().toStdString();
            return {};
        }
        keyring = ownKeyring.get();
        withoutKeyring = false;
        // The key is handed over in this variable and not in the call's arguments, which name the
        // provider but hold no key.
        variables.insert(QStringLiteral("QUILLMERE_OPENAI_API_KEY"), modelKey);
        // The key is stored by a call placed before the others, so it is there when they run. With
        // replace_existing a later case can store it again in the same keyring.
        QList<QPair<QString, QJsonObject>> all{{"set_provider_key", {{"provider", "openai"}, {"replace_existing", true}}}};
        all.append(calls);
        QList<ToolAnswer> answers = serve(all);
        if (answers.isEmpty())
            return {};
        // The credential answer is checked here and taken off, so the answers line up with the
        // calls: index 0 belongs to the caller's first call.
        const ToolAnswer stored = answers.takeFirst();
        EXPECT_EQ(stored.content, (QJsonObject{{"provider", "openai"}, {"saved", true}})) << stored.text.toStdString();
        return answers;
    }

    // The requests the server had from the program since the last call.
    QList<RecordedRequest> newRequests()
    {
        // The list grows over the life of the server, and seen marks how much of it was handed
        // out. After a first case with three requests, the next call copies from index 3 on.
        // Skipping a call would mix the requests of two cases.
        const std::vector<RecordedRequest> all = server.requests();
        QList<RecordedRequest> fresh(all.begin() + qsizetype(seen), all.end());
        seen = all.size();
        return fresh;
    }

    // Matches the path without its query and keeps the order of arrival, which lets a test tell
    // the plan from the assessment by index.
    static QList<RecordedRequest> to(const QList<RecordedRequest>& requests, const QString& path)
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : requests) {
            if (request.path == path)
                found << request;
        }
        return found;
    }

    test::FakeHttpServer server{{.tls = true, .names = hosts()}};
    std::unique_ptr<test::PrivateKeyring> ownKeyring;
    size_t seen = 0;
};

// A brief over Hacker News and GitHub: the sources' items are dated, ranked across the sources and
// stored with the coverage of each source; a writing model's findings cite them, and without one
// the brief is stored with the note that synthesis was unavailable. A source that fails is named
// in the coverage while the other's items are stored.
TEST_F(ResearchToolRun, ALastThirtyDaysBriefIsSearchedRankedCitedAndStored)
{
    // The stories carry no link of their own, so the item page is expected to be built from
    // objectID: 4101 gives item?id=4101.
    const QString hnBuilds = QStringLiteral("https://news.ycombinator.com/item?id=4101");
    const QString hnQuestion = QStringLiteral("https://news.ycombinator.com/item?id=4102");
    const QString issue = QStringLiteral("https://github.com/tools/clangd/issues/77");
    // Listed weakest first; one more story is older than the window.
    const QJsonObject stories{{"hits", QJsonArray{
        QJsonObject{{"objectID", "4102"}, {"title", "Ask HN: C++ tooling in 2026?"}, {"created_at", daysAgo(20)},
                    {"author", "lin"}, {"points", 3}, {"num_comments", 1}},
        QJsonObject{{"objectID", "4101"}, {"title", "Faster C++ builds with modules"}, {"story_text", "Modules halved our build."},
                    {"created_at", daysAgo(2)}, {"author", "mara"}, {"points", 120}, {"num_comments", 40}},
        QJsonObject{{"objectID", "4100"}, {"title", "Old C++ news"}, {"created_at", daysAgo(45)}, {"points", 900}}}}};
    // The issue falls between the two stories in the ranking, so the expected order cannot come
    // from listing one source after the other.
    const QJsonObject issues{{"total_count", 1}, {"items", QJsonArray{QJsonObject{
        {"title", "clangd crashes on modules"}, {"body", "Crash while indexing."}, {"html_url", issue},
        {"created_at", daysAgo(5)}, {"user", QJsonObject{{"login", "octo"}}}, {"reactions", QJsonObject{{"total_count", 4}}},
        {"comments", 2}}}}};
    // Expected in the brief's focus field, which is empty when the model did answer.
    const QString note = QStringLiteral("Synthesis was unavailable. The dated sources are saved below.");
    // Two of the three hits count: story 4100 is 45 days old and is left out although its 900
    // points are the highest.
    const QJsonObject hnCoverage{{"platform", "Hacker News"}, {"status", "searched"}, {"count", 2}};

    // The model gives the same answer in both cases that use it, citing sources 1 and 2. With
    // GitHub working, source 2 is the issue. With GitHub failing, the question moves up into
    // second place, so the expected links differ.
    const struct Case {
        const char* what;
        bool writingModel;
        bool gitHubFails;
        QStringList ranked;
        QJsonArray coverage;
        QString note;
        QJsonArray findings;
    } cases[] = {
        {"both sources, with a writing model", true, false, {hnBuilds, issue, hnQuestion},
         {hnCoverage, QJsonObject{{"platform", "GitHub"}, {"status", "searched"}, {"count", 1}}}, QString(),
         {QJsonObject{{"title", "Modules speed up builds"}, {"text", longFinding},
                      {"sourceURLs", QJsonArray{hnBuilds, issue}}}}},
        {"both sources, no writing model", false, false, {hnBuilds, issue, hnQuestion},
         {hnCoverage, QJsonObject{{"platform", "GitHub"}, {"status", "searched"}, {"count", 1}}}, note, {}},
        {"GitHub failing", true, true, {hnBuilds, hnQuestion},
         {hnCoverage, QJsonObject{{"platform", "GitHub"}, {"status", "failed"}, {"count", 0}}}, QString(),
         {QJsonObject{{"title", "Modules speed up builds"}, {"text", longFinding},
                      {"sourceURLs", QJsonArray{hnBuilds, hnQuestion}}}}},
    };
    // Each case runs on a project of its own, so each stores a brief of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString project = add(QStringLiteral("project"), {{"name", QString::fromUtf8(c.what)}}).id();
        // The handlers refer to locals of the test and to the current case, which outlive the
        // calls made in this pass of the loop.
        server.on("GET", "/api/v1/search", [&stories](const RecordedRequest&) { return jsonAnswer(stories); });
        server.on("GET", "/search/issues", [&c, &issues](const RecordedRequest&) {
            return c.gitHubFails ? test::answer(500, R"({"message": "Server Error"})") : jsonAnswer(issues);
        });
        // Both calls go through one run, so the listing shows what the first call has just stored.
        // GitHub is named first here, yet the coverage is expected with Hacker News first: its
        // order does not follow the argument.
        const QList<QPair<QString, QJsonObject>> calls{
            {"research_last_30_days", {{"project_id", project}, {"topic", "C++ tooling"}, {"platforms", QJsonArray{"github", "hackernews"}}}},
            {"list_research", {{"project_id", project}, {"platform", "last30days"}}}};
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // After the first case, keyring still points to the one made there, so the case without a
        // model has to turn it off by this flag.
        withoutKeyring = !c.writingModel;
        const QList<ToolAnswer> answers = c.writingModel ? serveWithModel(calls) : serve(calls);
        // Taken in each pass, before the answers are checked, so that the next case starts from
        // its own requests.
        const QList<RecordedRequest> requests = newRequests();
        ASSERT_EQ(answers.size(), 2);

        const ToolAnswer& brief = answers[0];
        ASSERT_FALSE(brief.isError) << brief.text.toStdString();
        const QJsonObject& fields = brief.content;
        EXPECT_EQ(fields["id"], research::briefID(project, research::BriefVariant::last30days, "C++ tooling"));
        EXPECT_EQ(fields["title"], "C++ tooling");
        EXPECT_EQ(fields["platform"], "last30days");
        const QDateTime searchedAt = QDateTime::fromString(fields["searchedAt"].toString(), Qt::ISODateWithMs);
        EXPECT_GE(searchedAt, before);
        EXPECT_LE(searchedAt, QDateTime::currentDateTimeUtc());
        // Equal to the millisecond, so the window has to be worked out from the very time that is
        // stored as searchedAt.
        EXPECT_EQ(QDateTime::fromString(fields["windowStart"].toString(), Qt::ISODateWithMs), searchedAt.addDays(-30));
        EXPECT_EQ(fields["coverage"], c.coverage);
        EXPECT_EQ(fields["focus"], c.note);
        EXPECT_EQ(fields["findings"], c.findings);

        const QJsonArray items = fields["items"].toArray();
        QStringList ranked;
        for (const QJsonValue& item : items)
            ranked << item["id"].toString();
        EXPECT_EQ(ranked, c.ranked);
        ASSERT_EQ(items.size(), c.ranked.size());
        const QJsonObject top = items[0]["source"].toObject();
        EXPECT_EQ(top["title"], "Faster C++ builds with modules");
        EXPECT_EQ(top["text"], "Modules halved our build.");
        EXPECT_EQ(top["origin"], "Hacker News");
        EXPECT_EQ(top["author"], "mara");
        EXPECT_EQ(top["likes"], 120);
        EXPECT_EQ(QDateTime::fromString(top["postedAt"].toString(), Qt::ISODateWithMs),
                  QDateTime::fromString(stories["hits"][1]["created_at"].toString(), Qt::ISODate));
        EXPECT_EQ(items[0]["angle"], "");
        EXPECT_EQ(items[1]["angle"], c.writingModel ? "Compare the build numbers." : "");

        // The topic reached both services whole: "C++" is not read as "C  ".
        const QList<RecordedRequest> hn = to(requests, "/api/v1/search");
        ASSERT_EQ(hn.size(), 1);
        EXPECT_EQ(hn[0].method, "GET");
        EXPECT_EQ(hn[0].header("host"), hostOf(ServiceEndpoints::Service::hackerNewsSearch).toLatin1());
        EXPECT_EQ(hn[0].query.queryItemValue("query", QUrl::FullyDecoded), "C++ tooling");
        EXPECT_EQ(hn[0].query.queryItemValue("tags"), "story");
        EXPECT_FALSE(hn[0].hasHeader("authorization"));
        const QList<RecordedRequest> github = to(requests, "/search/issues");
        // The number of GitHub requests is left open, so a repeated request after the 500 would
        // not fail the test. The total below adds however many came.
        ASSERT_FALSE(github.isEmpty());
        EXPECT_EQ(github[0].method, "GET");
        EXPECT_EQ(github[0].header("host"), hostOf(ServiceEndpoints::Service::githubApi).toLatin1());
        // The topic is quoted as one phrase, and the date is the start of the window cut to a
        // whole day: a search on 31 March asks for issues created from 1 March on.
        EXPECT_EQ(github[0].query.queryItemValue("q", QUrl::FullyDecoded),
                  QString("\"C++ tooling\" in:title,body created:>=" + searchedAt.addDays(-30).toString("yyyy-MM-dd")));
        EXPECT_EQ(github[0].header("accept"), "application/vnd.github+json");
        EXPECT_FALSE(github[0].hasHeader("authorization"));

        // The model saw the ranked sources under the ids the findings cite.
        const QList<RecordedRequest> model = to(requests, "/v1/responses");
        ASSERT_EQ(model.size(), c.writingModel ? 1 : 0);
        if (c.writingModel) {
            EXPECT_EQ(model[0].header("authorization"), QByteArray("Bearer " + modelKey.toUtf8()));
            const QJsonObject body = json::parseObject(model[0].body).value_or(QJsonObject());
            EXPECT_EQ(body["model"], "gpt-test");
            const QJsonObject input = json::parseObject(body["input"].toString().toUtf8()).value_or(QJsonObject());
            EXPECT_EQ(input["topic"], "C++ tooling");
            const QJsonArray given = input["sources"].toArray();
            ASSERT_EQ(given.size(), c.ranked.size());
            for (qsizetype at = 0; at < given.size(); ++at) {
                EXPECT_EQ(given[at]["id"], QString::number(at + 1));
                EXPECT_EQ(given[at]["url"], c.ranked[at]);
            }
        }
        // Catches a request to any other path, such as one to a service the brief was not told to
        // search.
        EXPECT_EQ(requests.size(), hn.size() + github.size() + model.size()) << "nothing else was asked";

        ASSERT_FALSE(answers[1].isError) << answers[1].text.toStdString();
        EXPECT_EQ(answers[1].content["items"], QJsonArray{fields}) << "the stored brief, listed whole";
        // The program wrote the record from its own process, so the test's view of the workspace
        // has to be read again before the comparison.
        workspace->reload();
        EXPECT_EQ(stored(fields["id"].toString()).fields.toObject(), fields);
    }
}

// Platform research on news: the writing model plans the searches, the news feed answers one of
// them and fails the other, the model assesses what the feed gave, and the kept recommendation is
// stored as the project's news record and handed back whole.
TEST_F(ResearchToolRun, NewsResearchPlansSearchesReadsTheFeedAndStoresTheAssessedRecommendations)
{
    const QString project = add(QStringLiteral("project"), {{"name", "Harbour notes"}, {"description", "Ferries and harbour towns"}}).id();
    const QString route = newsArticles + QStringLiteral("CBMiRoute");
    server.on("GET", "/rss/search", [](const RecordedRequest& request) {
        // The match is on the start of the query because the program adds when:7d to it. The other
        // planned search gets a 503, which must become a warning and not fail the whole call.
        if (!request.query.queryItemValue("q", QUrl::FullyDecoded).startsWith("ferry timetables"))
            return test::answer(503, "busy");
        // The items are 1, 2 and 10 days old: three are searched and two lie within the seven
        // days. The second is the one modelAnswer rates 88.
        FakeResponse feed = test::answer(
            200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Ferries</title>"
                     + newsItem("Winter ferry timetables are out - Coast Daily", "CBMiTimetables", 1)
                     + newsItem("New ferry route opens across the bay - Coast Daily", "CBMiRoute", 2)
                     + newsItem("Ferry fares rose last month - Coast Daily", "CBMiFares", 10) + "</channel></rss>");
        feed.contentType = "application/rss+xml; charset=utf-8";
        return feed;
    });

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QList<ToolAnswer> answers = serveWithModel({{"research_topics", {{"project_id", project}, {"platform", "news"}}},
                                                      {"list_research", {{"project_id", project}, {"platform", "news"}}}});
    const QList<RecordedRequest> requests = newRequests();
    ASSERT_EQ(answers.size(), 2);
    const ToolAnswer& found = answers[0];
    ASSERT_FALSE(found.isError) << found.text.toStdString();
    const QJsonObject& fields = found.content;
    EXPECT_EQ(fields["id"], research::feedID(project, research::ResearchPlatform::news));
    EXPECT_EQ(fields["platform"], "news");
    EXPECT_EQ(fields["focus"], "Ferry services");
    EXPECT_EQ(fields["topics"], (QJsonArray{"Ferry timetables", "Harbour works"})) << "the query with OR is no search";
    EXPECT_EQ(fields["searchedCount"], 3);
    EXPECT_EQ(fields["qualifiedCount"], 2) << "the item older than seven days is left out";
    EXPECT_EQ(fields["followedHashtags"], QJsonArray());
    EXPECT_EQ(fields["nextHashtagOffset"], 0);
    // The warning names the topic and not the query that was sent. One failed search leaves the
    // results of the other in place.
    EXPECT_EQ(fields["warnings"],
              QJsonArray{"Couldn\u2019t search Harbour works: Google News returned an unavailable feed."});
    EXPECT_EQ(fields["profileUpdatedAt"], stored(project)["updatedAt"]);
    EXPECT_GE(QDateTime::fromString(fields["searchedAt"].toString(), Qt::ISODateWithMs), before);

    const QJsonArray items = fields["items"].toArray();
    ASSERT_EQ(items.size(), 1) << "the item rated below 70 is not kept";
    const QJsonObject kept = items[0].toObject();
    EXPECT_EQ(kept["id"], route);
    EXPECT_EQ(kept["topic"], "Ferry timetables");
    EXPECT_EQ(kept["headline"], "A new route across the bay");
    EXPECT_EQ(kept["hook"], "The bay gets a second ferry.");
    EXPECT_EQ(kept["whyItFits"], "The project follows ferry services.");
    EXPECT_EQ(kept["angle"], "Ask riders what the new route changes.");
    EXPECT_EQ(kept["relevance"], 88);
    const double score = kept["score"].toDouble();
    // The score must be a whole number. The bounds below allow for rounding either way: 57.2 may
    // become 57, and 57.2 + 35 = 92.2 may become 93.
    EXPECT_EQ(score, std::floor(score));
    EXPECT_GE(score, 57); // 88 × 0.65, and at most 35 more for traction and freshness
    EXPECT_LE(score, 93);
    const QJsonObject source = kept["source"].toObject();
    EXPECT_EQ(source["url"], route);
    // The feed's title ended in " - Coast Daily". That ending is cut, and the name is expected as
    // the author instead.
    EXPECT_EQ(source["title"], "New ferry route opens across the bay");
    EXPECT_EQ(source["author"], "Coast Daily");
    EXPECT_EQ(source["sourceType"], "news");

    // Two searches of the feed, for the planned queries, and two calls of the model.
    const QList<RecordedRequest> feeds = to(requests, "/rss/search");
    ASSERT_EQ(feeds.size(), 2);
    QStringList queries;
    for (const RecordedRequest& feed : feeds) {
        EXPECT_EQ(feed.method, "GET");
        EXPECT_EQ(feed.header("host"), hostOf(ServiceEndpoints::Service::newsSearch).toLatin1());
        EXPECT_EQ(feed.query.queryItemValue("hl"), "en-US");
        EXPECT_EQ(feed.query.queryItemValue("gl"), "US");
        EXPECT_EQ(feed.query.queryItemValue("ceid", QUrl::FullyDecoded), "US:en");
        queries << feed.query.queryItemValue("q", QUrl::FullyDecoded);
    }
    // The order is checked too: the searches arrive in the order of the plan, and the one with OR
    // leaves no request.
    EXPECT_EQ(queries, (QStringList{"ferry timetables when:7d", "harbour works when:7d"}));
    const QList<RecordedRequest> model = to(requests, "/v1/responses");
    ASSERT_EQ(model.size(), 2);
    // Index 0 is the plan and index 1 the assessment, which can only be asked for once the feed
    // has been read.
    const QJsonObject plan = json::parseObject(model[0].body).value_or(QJsonObject());
    EXPECT_TRUE(plan["instructions"].toString().startsWith("Choose three specific searches"));
    const QJsonObject planInput = json::parseObject(plan["input"].toString().toUtf8()).value_or(QJsonObject());
    EXPECT_EQ(planInput["platform"], "news");
    EXPECT_EQ(planInput["date"], fields["searchedAt"]);
    EXPECT_EQ(planInput["project"]["description"], "Ferries and harbour towns");
    const QJsonObject assessment = json::parseObject(model[1].body).value_or(QJsonObject());
    EXPECT_TRUE(assessment["instructions"].toString().startsWith("Assess the relevance"));
    const QJsonArray candidates =
        json::parseObject(assessment["input"].toString().toUtf8()).value_or(QJsonObject())["candidates"].toArray();
    // The ten-day-old item is dropped before the assessment, so the model gets two candidates and
    // not three.
    ASSERT_EQ(candidates.size(), 2);
    for (const QJsonValue& candidate : candidates) {
        EXPECT_EQ(candidate["sourceType"], "news");
        EXPECT_FALSE(candidate.toObject().contains("url")) << "the model never sees a link";
    }
    EXPECT_EQ(requests.size(), feeds.size() + model.size()) << "nothing else was asked";

    ASSERT_FALSE(answers[1].isError) << answers[1].text.toStdString();
    EXPECT_EQ(answers[1].content["items"], QJsonArray{fields}) << "the stored record, listed whole";
    workspace->reload();
    EXPECT_EQ(stored(fields["id"].toString()).fields.toObject(), fields);
}

} // namespace research_tool_run_test
