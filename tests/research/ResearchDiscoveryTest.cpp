// The discovery run and the feed browse in a real workspace, with a scripted writing model and a
// scripted search: how the plan becomes searches, the followed-hashtag rotation, failed searches,
// the reading of the assessment, the final selection and what is saved.
#include "support/RecordingWritingModel.h"
#include "support/WorkspaceFixture.h"

#include "research/ResearchDiscovery.h"
#include "research/ResearchRecords.h"

#include <QJsonArray>
#include <QTimeZone>

#include <variant>

using namespace quillmere;
using namespace quillmere::research;
using namespace quillmere::research::research_discovery;
using quillmere::test::errorOf;

namespace research_discovery_test {

// One entry for each call of the scripted search, in call order, so a test can compare what a plan
// or a browse turned into.
struct SearchCall {
    ResearchPlatform platform;
    QString query;
    QString topic;
};

// Two scripts drive a run: answers queued on the model are used up call by call, and entries in
// the answers member search by search. A discovery run asks the model first for a plan and then,
// if the searches left something to assess, for an assessment. A test therefore has to queue its
// answers in that order.
class Discovery : public test::WorkspaceFixture {
protected:
    // The base set-up has to come first, since describe edits the project it provides. The
    // description is needed because a discovery run refuses a project with neither a description
    // nor a focus.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        describe(QStringLiteral("Notes on local robotics"), QString());
    }

    // Both fields are written every time, so an empty argument clears what an earlier call stored.
    void describe(const QString& description, const QString& focus)
    {
        WorkspaceRecord project = stored(projectID);
        project.fields.insert("description", description);
        project.fields.insert("researchFocus", focus);
        workspace->save(project);
    }

    void follow(const QStringList& tags)
    {
        QJsonArray list;
        for (const QString& tag : tags)
            list.append(tag);
        // This replaces the whole profile, so the tags of an earlier follow call do not linger.
        workspace->set("personalProfile", QJsonObject{{"hashtags", list}});
    }

    // A post the shortlist keeps: recent, long enough, with some traction.
    QJsonObject post(const QString& name, const QString& topic = QStringLiteral("Robots"), const QString& author = {})
    {
        // The author defaults to the post's name, which gives each post its own author unless a
        // test asks otherwise. The time is one hour before the same now that the run receives.
        return {{"url", QString("https://example.com/" + name)},
                {"title", QString("Title " + name)},
                {"text", QString("A long enough text about robots and tools, number " + name)},
                {"author", author.isEmpty() ? name : author},
                {"topic", topic},
                {"likes", 40},
                {"postedAt", workspaceTimestamp(now.addSecs(-3600))}};
    }

    // Items the next searches return, or a sentence they fail with.
    void results(const QList<QJsonObject>& items) { answers.append(items); }
    // The type of the queued entry decides the outcome: a list is returned, a text is thrown. Both
    // kinds share one queue, so the order of results and failing calls is the order of the
    // searches.
    void failing(const QString& sentence) { answers.append(sentence); }

    // Built afresh for each run. The lambdas read the fixture's members when they are called, so a
    // test can change ownName or queue more results up to that moment.
    DiscoveryServices services()
    {
        DiscoveryServices built{ContentStudio(*workspace, false, model.model())};
        // The arguments are taken by value, so the coroutine holds its own copies of them.
        built.search = [this](ResearchPlatform platform, QString query, QString topic) -> QCoro::Task<QList<QJsonObject>> {
            // Recorded before the outcome is chosen, so a search that fails still appears in the
            // list.
            searches.append({platform, query, topic});
            // An empty queue stands for a search that found nothing, so tests about queries need
            // not script results. The variant is spelled out because both branches of the
            // conditional must have one type.
            const auto next = answers.isEmpty() ? std::variant<QList<QJsonObject>, QString>(QList<QJsonObject>())
                                                : answers.takeFirst();
            // Thrown inside the coroutine, the error is kept in the task and reaches the code that
            // awaits it.
            if (const QString* sentence = std::get_if<QString>(&next))
                throw WorkspaceError(*sentence);
            co_return std::get<QList<QJsonObject>>(next);
        };
        built.ownUsername = [this](ResearchPlatform) -> QCoro::Task<QString> { co_return ownName; };
        built.cancellation = cancellation;
        return built;
    }

    WorkspaceRecord run(ResearchPlatform platform = ResearchPlatform::x, bool unranked = false)
    {
        // Passing the fixture's own now keeps the run's clock in step with the times that post
        // writes. A failed run leaves here as an exception, which errorOf turns into its sentence.
        return test::await(discover(services(), platform, projectID, now, unranked));
    }
    WorkspaceRecord browseFor(ResearchPlatform platform, const QString& topic, const QString& note = {})
    {
        return test::await(browse(services(), platform, projectID, topic, note, now));
    }

    static QJsonObject plan(const QJsonArray& topics, const QString& focus = QStringLiteral("Robots at home"))
    {
        return {{"focus", focus}, {"topics", topics}};
    }
    // The default hashtag counts only for Instagram, where the search is built from the hashtag
    // and the query is ignored.
    static QJsonObject topic(const QString& name, const QString& query, const QString& hashtag = QStringLiteral("robots"))
    {
        return {{"topic", name}, {"query", query}, {"hashtag", hashtag}};
    }
    // The ID and relevance are JSON values rather than a text and a number, so that a test can
    // pass the wrong type for either.
    static QJsonObject entry(const QJsonValue& id, const QJsonValue& relevance, const QString& headline = QStringLiteral("Headline"))
    {
        return {{"id", id}, {"relevance", relevance}, {"headline", headline}, {"hook", "Hook"}, {"whyItFits", "Fits"},
                {"angle", "An angle"}};
    }

    QStringList queries() const
    {
        QStringList list;
        for (const SearchCall& call : searches)
            list << call.query;
        return list;
    }
    static QStringList texts(const QJsonValue& value)
    {
        QStringList list;
        for (const QJsonValue& item : value.toArray())
            list << item.toString();
        return list;
    }
    static QStringList ids(const WorkspaceRecord& record)
    {
        QStringList list;
        for (const QJsonValue& item : record.fields.value("items").toArray())
            list << item.toObject().value("id").toString();
        return list;
    }

    // Fixed once for each test, so stored records, posts and runs share the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    test::RecordingWritingModel model;
    // Each entry is either the items one search returns or the sentence it fails with.
    QList<std::variant<QList<QJsonObject>, QString>> answers;
    QList<SearchCall> searches;
    QString ownName;
    CancellationToken cancellation;
};

TEST_F(Discovery, AProjectNeedsADescriptionOrAResearchFocusBeforeTheModelIsAsked)
{
    // A description made only of white space counts as empty.
    describe(QStringLiteral("  \n"), QString());
    EXPECT_EQ(errorOf([&] { run(); }), "Add a project description or research focus first.");
    EXPECT_TRUE(model.calls().isEmpty());
    EXPECT_TRUE(ofKind("discovery").isEmpty());
    EXPECT_EQ(errorOf([&] { test::await(discover(services(), ResearchPlatform::x, "no-such", now, false)); }),
              "Choose an existing project.");

    // A research focus alone is enough; searches that find nothing save an empty feed without a
    // second model call.
    describe(QString(), QStringLiteral("Home robots"));
    model.answer(plan({topic("Robots", "home robots")}));
    // No search results are scripted, so the search returns an empty list and the single plan
    // answer is enough.
    const WorkspaceRecord saved = run();
    ASSERT_EQ(model.calls().size(), 1);
    EXPECT_EQ(model.calls()[0].instructions.split('\n').size(), 3);
    EXPECT_EQ(model.calls()[0].context.value("platform"), "x");
    EXPECT_EQ(model.calls()[0].context.value("project").toObject().value("researchFocus"), "Home robots");
    // The ID is derived from the project and the platform, so a later run for the same pair
    // replaces this feed instead of adding another.
    EXPECT_EQ(saved.id(), feedID(projectID, ResearchPlatform::x));
    EXPECT_EQ(saved.fields.value("searchedCount"), 0);
    EXPECT_EQ(saved.fields.value("qualifiedCount"), 0);
    // With nothing found, the lists are stored empty rather than left out.
    EXPECT_EQ(saved.fields.value("items"), QJsonArray());
    EXPECT_EQ(saved.fields.value("warnings"), QJsonArray());
    EXPECT_EQ(saved["focus"], "Robots at home");
    EXPECT_EQ(texts(saved.fields.value("topics")), QStringList{"Robots"});
}

TEST_F(Discovery, OnlyTheFirstThreePlannedTopicsThatPassThePlatformsQueryRulesAreSearched)
{
    // A topic of 100 characters is the longest accepted; the news case below pairs it with one of
    // 101, which is dropped.
    const QString hundred(100, QChar('t'));
    struct Case {
        ResearchPlatform platform;
        QJsonArray topics;
        QStringList expected;
    };
    // On X the OR and the comma rule a query out. On LinkedIn a line break or a single letter
    // does, while outer blanks and # signs are stripped, leaving "spaced words". On Instagram
    // "#AI" becomes "AI", and both a one-letter tag and one with a hyphen are dropped.
    const Case cases[] = {
        // An invalid entry among the first three is not replaced by the fourth.
        {ResearchPlatform::x,
         {topic("A", "open source tools"), topic("B", "ai OR robots"), topic("C", "ai, robots"), topic("D", "fourth one")},
         {"open source tools"}},
        {ResearchPlatform::linkedin,
         {topic("A", "line\nfeed"), topic("B", " # spaced words #"), topic("C", "x")},
         {"spaced words"}},
        {ResearchPlatform::instagram,
         {topic("A", "ignored", "#AI"), topic("B", "ignored", "#a"), topic("C", "ignored", "ai-tools")},
         {"AI"}},
        {ResearchPlatform::news, {topic(hundred, "exact length"), topic(hundred + "t", "too long")}, {"exact length"}},
    };
    for (const Case& c : cases) {
        // The recorded calls pile up over the whole test, so each case starts with an empty list.
        searches.clear();
        model.answer(plan(c.topics));
        run(c.platform);
        EXPECT_EQ(queries(), c.expected) << rawValue(c.platform).toStdString();
    }

    // Two queries that differ only in letter case are searched once; both topics are kept.
    searches.clear();
    model.answer(plan({topic("First", "Home Robots"), topic("Second", "home robots")}));
    const WorkspaceRecord saved = run();
    EXPECT_EQ(queries(), QStringList{"Home Robots"});
    // Only the search is shared; dropping the repeated query must not drop its topic from the
    // feed.
    EXPECT_EQ(texts(saved.fields.value("topics")), (QStringList{"First", "Second"}));

    // The first query is too short and the second topic is a number. Single bad entries are
    // skipped, but a plan with none left fails when there are no followed tags to search instead.
    model.answer(plan({topic("A", "a"), QJsonObject{{"topic", 3}, {"query", "valid query"}}}));
    EXPECT_EQ(errorOf([&] { run(); }), "The model didn\u2019t return suitable search topics.");
    // The shape of the list is stricter than its entries: one item that is no object fails the
    // plan, even beside a valid topic.
    for (const QJsonValue& topics : {QJsonValue("not a list"), QJsonValue(QJsonArray{topic("A", "valid words"), 3})}) {
        model.answer(QJsonObject{{"topics", topics}});
        EXPECT_EQ(errorOf([&] { run(); }), "The model didn\u2019t return suitable search topics.");
    }
}

TEST_F(Discovery, FollowedHashtagsAreSearchedFirstAndRotateFromRunToRun)
{
    const QStringList five{"t0", "t1", "t2", "t3", "t4"};
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("h%1").arg(i);
    const auto list = [](const QList<PlannedSearch>& searches) {
        QStringList shown;
        for (const PlannedSearch& search : searches)
            shown << search.topic + " | " + search.query;
        return shown;
    };
    // LinkedIn gets one search per tag and at most three. From offset 3 of five tags the positions
    // are 3, 4 and then, wrapping round, 0.
    EXPECT_EQ(list(followedSearches(five, ResearchPlatform::linkedin, 3)),
              (QStringList{"#t3 | #t3", "#t4 | #t4", "#t0 | #t0"}));
    // With two tags the walk from offset 1 takes positions 1 and 0 and stops, so no tag is
    // searched twice. Instagram queries carry no # sign.
    EXPECT_EQ(list(followedSearches({"ai", "robots"}, ResearchPlatform::instagram, 1)),
              (QStringList{"#robots | robots", "#ai | ai"}));
    // X joins several tags into one OR query. All three fit, so the offset of 2 leaves them in
    // their own order.
    EXPECT_EQ(list(followedSearches({"ai", "robots", "opensource"}, ResearchPlatform::x, 2)),
              QStringList{"#ai, #robots, #opensource | (#ai OR #robots OR #opensource)"});
    EXPECT_EQ(followedSearches(twelve, ResearchPlatform::x, 0).size(), 2);
    // The second query starts at h10, so one X search holds ten tags.
    EXPECT_EQ(followedSearches(twelve, ResearchPlatform::x, 0)[1].query, "(#h10 OR #h11)");
    EXPECT_TRUE(followedSearches(five, ResearchPlatform::news, 0).isEmpty());

    // Five tags on LinkedIn from a stored offset of 3: the model's own searches never run.
    follow({"#T0", "t1", "t2", "t3", "t4"});
    WorkspaceRecord previous = WorkspaceRecord::newRecord("discovery", projectID, now);
    // The fresh record takes over the feed's ID, since that is how the run finds the offset left
    // by the run before.
    previous.fields.insert("id", feedID(projectID, ResearchPlatform::linkedin));
    previous.fields.insert("nextHashtagOffset", 3);
    putRecord(previous);
    model.answer(plan({topic("Model", "model words")}));
    WorkspaceRecord saved = run(ResearchPlatform::linkedin);
    EXPECT_EQ(queries(), (QStringList{"#t3", "#t4", "#t0"}));
    // Three tags were used from offset 3, so the next start is (3 + 3) mod 5 = 1.
    EXPECT_EQ(saved.fields.value("nextHashtagOffset"), 1);
    EXPECT_EQ(texts(saved.fields.value("followedHashtags")), five);
    EXPECT_EQ(saved["focus"], "Robots at home") << "the plan's focus is kept even when its searches are not run";

    // X with twelve tags: two followed searches, then the model's first valid one.
    searches.clear();
    follow(twelve);
    // The query "a" is too short and takes up no search, so the second topic fills the one place
    // left after the two followed searches.
    model.answer(plan({topic("Model", "a"), topic("Model two", "model words")}));
    run(ResearchPlatform::x);
    EXPECT_EQ(queries().size(), 3);
    EXPECT_EQ(queries().last(), "model words");

    // A stored offset that is negative or text starts at 0; news never follows tags and stores 0.
    for (const QJsonValue& stored : {QJsonValue(-4), QJsonValue("3")}) {
        searches.clear();
        follow(five);
        previous = WorkspaceRecord::newRecord("discovery", projectID, now);
        previous.fields.insert("id", feedID(projectID, ResearchPlatform::instagram));
        previous.fields.insert("nextHashtagOffset", stored);
        putRecord(previous);
        // An empty plan is accepted here, because the followed tags already supply the searches.
        model.answer(plan({}));
        saved = run(ResearchPlatform::instagram);
        EXPECT_EQ(queries(), (QStringList{"t0", "t1", "t2"}));
        // Starting from 0, three of the five tags were used, so the next offset is 3 with no wrap.
        EXPECT_EQ(saved.fields.value("nextHashtagOffset"), 3);
    }
    searches.clear();
    // The five tags are still in the profile, so the single query below shows that news passes
    // them over.
    model.answer(plan({topic("News", "robot news")}));
    saved = run(ResearchPlatform::news);
    EXPECT_EQ(queries(), QStringList{"robot news"});
    EXPECT_EQ(saved.fields.value("nextHashtagOffset"), 0);

    // A profile that does not normalise runs without followed tags.
    searches.clear();
    // Twelve tags were accepted above. With 31 the run drops the whole list instead of cutting it
    // to a permitted length, and the plan's own search runs.
    QStringList tooMany;
    for (int i = 0; i < 31; ++i)
        tooMany << QStringLiteral("x%1").arg(i);
    workspace->set("personalProfile", QJsonObject{{"hashtags", QJsonArray::fromStringList(tooMany)}});
    model.answer(plan({topic("Model", "model words")}));
    saved = run(ResearchPlatform::linkedin);
    EXPECT_EQ(queries(), QStringList{"model words"});
    EXPECT_EQ(saved.fields.value("followedHashtags"), QJsonArray());
}

TEST_F(Discovery, AFailedSearchBecomesAWarningUnlessEverySearchFailed)
{
    model.answer(plan({topic("One", "first words"), topic("Two", "second words")}));
    failing(QStringLiteral("Add your Apify key in Settings."));
    // A search that finds nothing still counts as answered, so one failure beside it gives a
    // warning and the feed is saved.
    results({});
    const WorkspaceRecord saved = run();
    // The warning names the topic, not the query that was sent.
    EXPECT_EQ(texts(saved.fields.value("warnings")),
              QStringList{"Couldn\u2019t search One: Add your Apify key in Settings."});

    model.answer(plan({topic("One", "first words"), topic("Two", "second words")}));
    failing(QStringLiteral("First failure."));
    failing(QStringLiteral("Second failure."));
    // When all searches fail, the first failure becomes the error and the second is not mentioned.
    EXPECT_EQ(errorOf([&] { run(); }), "Couldn\u2019t search One: First failure.");
    EXPECT_EQ(stored(saved.id()), saved) << "the stored feed is left as it was";
    // Each of the two runs asked for its plan and nothing more.
    EXPECT_EQ(model.calls().size(), 2) << "no assessment after every search failed";
}

TEST_F(Discovery, TheAssessmentIsReadEntryByEntryAndTheBestAreSaved)
{
    // The name differs from the author "me" by the @ sign and a capital, so both must be ignored
    // when the writer's own posts are left out.
    ownName = QStringLiteral("@Me");
    model.answer(plan({topic("Robots", "home robots")}));
    QList<QJsonObject> found;
    for (int i = 0; i < 6; ++i)
        found << post(QString::number(i));
    // Placed last, so leaving it out does not shift the other six, which keep positions 0 to 5.
    found << post("mine", "Robots", "me");
    results(found);
    const QString longWhy(700, QChar('w'));
    // An overlong reason is cut to 600 characters, whereas the overlong headline below costs its
    // entry the place.
    QJsonObject missingHook = entry("4", 90);
    missingHook.remove("hook");
    missingHook.insert("whyItFits", longWhy);
    // Only positions 4 and 0 survive. An entry with the right position but too low a relevance
    // uses that position up, so the second "1" is refused despite its 90. The numeric 0 uses up
    // nothing, which leaves position 0 free for "+0", read as the number 0.
    model.answer(QJsonObject{{"items", QJsonArray{
        entry("6", 90),                       // past the last candidate
        entry(0, 90),                         // a number, not text
        entry("1", 69),                       // too low; its position is used all the same
        entry("1", 90),                       // a second entry for position 1
        entry("2", "80"),                     // relevance as text
        entry("3", 101),
        entry("5", 80, QString(201, 'h')),    // headline too long
        missingHook,
        entry("+0", 75, "  Spaced  "),
    }}});
    const WorkspaceRecord saved = run();

    // What the model was shown: positions, no link or author, the writer's own post left out.
    const QJsonArray shown = model.calls()[1].context.value("candidates").toArray();
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[0].toObject().value("id"), "0");
    EXPECT_EQ(shown[0].toObject().value("sourceType"), "post");
    EXPECT_FALSE(shown[0].toObject().contains("url"));
    EXPECT_FALSE(shown[0].toObject().contains("author"));

    // The searched count includes the writer's own post. The qualified count is the six candidates
    // shown to the model, not the two it approved.
    EXPECT_EQ(saved.fields.value("searchedCount"), 7);
    EXPECT_EQ(saved.fields.value("qualifiedCount"), 6);
    const QJsonArray items = saved.fields.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    const QJsonObject four = items[0].toObject();
    EXPECT_EQ(four.value("id"), "https://example.com/4");
    EXPECT_EQ(four.value("hook"), "Headline") << "a missing hook takes the headline";
    EXPECT_EQ(four.value("whyItFits").toString().size(), 600);
    EXPECT_EQ(four.value("relevance"), 90);
    // The saved source is the whole post as found, including the link and author that the model
    // was not shown.
    EXPECT_EQ(four.value("source").toObject(), found[4]);
    EXPECT_EQ(items[1].toObject().value("headline"), "Spaced");

    // An answer without a list of objects fails and keeps the saved feed.
    model.answer(plan({topic("Robots", "home robots")}));
    results(found);
    // An item that is no object makes the whole answer unreadable, although the entry before it is
    // valid. An object with bad fields, as above, is only skipped.
    model.answer(QJsonObject{{"items", QJsonArray{entry("0", 90), 3}}});
    EXPECT_EQ(errorOf([&] { run(); }),
              "The research assessment was unreadable. Your saved research is still available.");
    EXPECT_EQ(stored(saved.id()), saved);
}

TEST(DiscoveryScore, RelevanceTractionAndFreshnessAreWeightedAndHalvesRoundAway)
{
    // The weights are 0.65, 0.25 and 0.10, and the half is rounded up to 70.
    EXPECT_EQ(score(80, 50, 50), 70) << "52 + 12.5 + 5 = 69.5";
    // 45.5 + 0 + 2.222 = 47.722, which rounds to 48.
    EXPECT_EQ(score(70, 0, 22.22), 48);
    // The weights add up to 1, so full marks in all three give exactly 100.
    EXPECT_EQ(score(100, 100, 100), 100);
}

TEST_F(Discovery, UnrankedSourcesStandInOnlyWhenAskedAndDismissedSourcesAreNeverSaved)
{
    const QList<QJsonObject> found{post("a"), post("b"), post("c")};
    // Both relevances are too low and the third candidate gets no entry, so nothing passes. The
    // run that does not ask for unranked sources therefore saves an empty feed.
    const auto lowAnswer = QJsonObject{{"items", QJsonArray{entry("0", 50), entry("1", 60)}}};
    model.answer(plan({topic("Robots", "home robots")}));
    results(found);
    model.answer(lowAnswer);
    EXPECT_EQ(ids(run()), QStringList());

    // The writer dismisses a source while the model assesses: it is not saved, ranked or not.
    model.state->duringCall = [&] {
        if (model.calls().size() % 2 == 0)
            put("research-feedback", {{"id", feedbackID(feedID(projectID, ResearchPlatform::x))},
                                      {"dismissed", QJsonArray{"https://example.com/b"}}}, projectID);
    };
    model.answer(plan({topic("Robots", "home robots")}));
    results(found);
    model.answer(lowAnswer);
    // Asked for unranked sources, the run saves a and c although neither was approved; b was
    // dismissed in the meantime.
    EXPECT_EQ(ids(run(ResearchPlatform::x, true)), (QStringList{"https://example.com/a", "https://example.com/c"}));

    model.answer(plan({topic("Robots", "home robots")}));
    results(found);
    // A source dismissed before the run is never shown to the model nor counted as qualified.
    model.state->duringCall = {};
    // The earlier dismissal of b is still stored, so positions 0 and 1 now mean a and c.
    model.answer(QJsonObject{{"items", QJsonArray{entry("0", 90), entry("1", 90)}}});
    const WorkspaceRecord saved = run();
    EXPECT_EQ(ids(saved), (QStringList{"https://example.com/a", "https://example.com/c"}));
    EXPECT_EQ(model.calls().last().context.value("candidates").toArray().size(), 2);
    EXPECT_EQ(saved.fields.value("qualifiedCount"), 2);
}

TEST_F(Discovery, ACancelledRunSavesNothing)
{
    // The second call is the assessment, so the cancel comes after the search has already
    // delivered its post.
    model.state->duringCall = [&] {
        if (model.calls().size() == 2)
            cancellation.cancel();
    };
    model.answer(plan({topic("Robots", "home robots")}));
    results({post("a")});
    // This entry would have passed, so the missing feed below is due to the cancel and not to a
    // poor assessment.
    model.answer(QJsonObject{{"items", QJsonArray{entry("0", 90)}}});
    EXPECT_EQ(errorOf([&] { run(); }), cancelledSentence);
    EXPECT_TRUE(ofKind("discovery").isEmpty());
}

TEST_F(Discovery, ABrowseSavesTheShortlistForTheCallersTopicWithoutTheModel)
{
    // Unlike a discovery run, a browse needs neither a description nor a focus.
    describe(QString(), QString());
    struct Case {
        ResearchPlatform platform;
        QString topic;
        QString query;
    };
    // For Instagram the blanks and signs are dropped from the topic and the rest is cut to 60
    // characters. "#!" leaves nothing, yet the search is still made with an empty query. For X the
    // topic is sent unchanged, leading blanks included.
    const Case cases[] = {
        {ResearchPlatform::instagram, "AI tools & robots!", "AItoolsrobots"},
        {ResearchPlatform::instagram, QString(80, 'a'), QString(60, 'a')},
        {ResearchPlatform::instagram, "#!", ""},
        {ResearchPlatform::x, "  leading blanks", "  leading blanks"},
    };
    for (const Case& c : cases) {
        searches.clear();
        const WorkspaceRecord saved = browseFor(c.platform, c.topic);
        ASSERT_EQ(searches.size(), 1);
        EXPECT_EQ(searches[0].query, c.query);
        // The search also receives the topic as typed, even where the query was shortened.
        EXPECT_EQ(searches[0].topic, c.topic);
        EXPECT_EQ(texts(saved.fields.value("topics")), QStringList{c.topic});
    }
    EXPECT_TRUE(model.calls().isEmpty());

    // A browse after a discovery run keeps the hashtag rotation and saves sources unassessed.
    WorkspaceRecord previous = stored(feedID(projectID, ResearchPlatform::x));
    previous.fields.insert("followedHashtags", QJsonArray{"ai"});
    previous.fields.insert("nextHashtagOffset", 2);
    previous.fields.insert("focus", "Old focus");
    putRecord(previous);
    QList<QJsonObject> found;
    for (int i = 0; i < 14; ++i)
        found << post(QString::number(i), "Anything", QStringLiteral("author%1").arg(i));
    // An item with only a link counts as searched but does not qualify, hence 15 searched and 14
    // qualified below.
    found << QJsonObject{{"url", "https://example.com/unreadable"}};
    results(found);
    const WorkspaceRecord saved = browseFor(ResearchPlatform::x, "Robots", "A note");
    EXPECT_EQ(saved.fields.value("followedHashtags"), QJsonArray{"ai"});
    EXPECT_EQ(saved.fields.value("nextHashtagOffset"), 2);
    // The caller's note replaces the old focus, while the hashtag fields are carried over.
    EXPECT_EQ(saved["focus"], "A note");
    EXPECT_EQ(saved.fields.value("searchedCount"), 15);
    EXPECT_EQ(saved.fields.value("qualifiedCount"), 14);
    const QJsonArray items = saved.fields.value("items").toArray();
    // Fourteen sources qualify, but the saved shortlist stops at twelve.
    ASSERT_EQ(items.size(), 12);
    // No model wrote a headline, so the post's own title is used.
    EXPECT_EQ(items[0].toObject().value("headline"), found[0].value("title"));

    // A failing search fails the browse with its own sentence and keeps the stored feed.
    failing(QStringLiteral("Add your Apify key in Settings."));
    // A browse makes a single search, so its failure is the error itself, without the "Couldn’t
    // search" prefix that a discovery run adds.
    EXPECT_EQ(errorOf([&] { browseFor(ResearchPlatform::x, "Robots"); }), "Add your Apify key in Settings.");
    EXPECT_EQ(stored(saved.id()), saved);
    EXPECT_EQ(errorOf([&] { test::await(browse(services(), ResearchPlatform::x, "no-such", "Robots", {}, now)); }),
              "Choose an existing project.");
}

} // namespace research_discovery_test
