// The built program as a coding agent starts it (--mcp): a brief the agent assembled is saved with
// save_research_brief, a malformed one is refused with its sentence and stores nothing, and
// list_research then hands the stored brief back whole; refresh_ideas renews research before it fills
// the idea queue, and says why it could not.
#include "ResearchProgram.h"

#include "research/ResearchRecords.h"

namespace research_brief_tool_test {

using namespace quillmere;
using Answer = test::ToolAnswer;

// Adds nothing of its own to the base fixture. The calls are answered by the started program
// rather than by this object, so each test switches mcpEnabled on before serve, and a test that
// checks records reloads the workspace first.
class ResearchBriefTool : public test::ResearchProgram {};

// The publishing date is counted back from the current UTC day, so a source has the same age
// whenever the test runs. A fixed date would grow older until it no longer suited a brief about
// the last 30 days.
QJsonObject source(const QString& id, const QString& url, int daysAgo)
{
    return {{"id", id}, {"url", url}, {"title", QString("Source " + id)}, {"platform", "Blog"}, {"likes", 3},
            {"published_at", QDateTime::currentDateTimeUtc().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd"))}};
}

TEST_F(ResearchBriefTool, AnAgentsBriefIsSavedThenListedWhole)
{
    workspace->set(QStringLiteral("mcpEnabled"), true);
    // Both sources are cited by the finding but only b has an angle, and the topic holds two
    // blanks in a row. The checks below rely on each of these details.
    const QJsonObject brief{
        {"project_id", projectID},
        {"topic", "Local-first  apps"},
        {"sources", QJsonArray{source("a", "https://example.com/a?utm_source=feed", 3), source("b", "https://example.com/b", 1)}},
        {"findings", QJsonArray{QJsonObject{{"title", "Sync got simpler"}, {"text", "Two sources agree."}, {"source_ids", QJsonArray{"a", "b"}}}}},
        {"angles", QJsonArray{QJsonObject{{"source_id", "b"}, {"angle", "Show the sync diagram."}}}}};
    // The copy is valid apart from a finding that cites an ID no source has. Its different topic
    // matters too: if it were stored, it would show up as a second record instead of hiding behind
    // the first.
    QJsonObject malformed = brief;
    malformed.insert("topic", "Another topic");
    malformed.insert("findings", QJsonArray{QJsonObject{{"title", "T"}, {"text", "X"}, {"source_ids", QJsonArray{"nope"}}}});
    // Written in lower case with one blank, while the brief has a capital and two blanks. Both
    // must lead to the same ID, so respelling a topic in that way does not make a new brief.
    const QString briefID = research::briefID(projectID, research::BriefVariant::last30days, "local-first apps");

    // The calls run in this order and answers[i] belongs to call i, so both listings come after
    // the saved and the refused brief.
    const QList<Answer> answers = serve({{"save_research_brief", brief},
                                         {"save_research_brief", malformed},
                                         {"list_research", {{"project_id", projectID}, {"platform", "last30days"}}},
                                         {"list_research", {{"project_id", projectID}, {"research_id", briefID}}}});
    ASSERT_EQ(answers.size(), 4);

    const Answer& saved = answers[0];
    ASSERT_FALSE(saved.isError) << saved.text.toStdString();
    EXPECT_EQ(saved.content.value("id"), briefID);
    EXPECT_EQ(saved.content.value("title"), "Local-first  apps");
    EXPECT_EQ(saved.content.value("platform"), "last30days");
    // Coverage is grouped by platform: both sources say Blog, which gives one entry with a count
    // of 2.
    EXPECT_EQ(saved.content.value("coverage"), (QJsonArray{QJsonObject{{"platform", "Blog"}, {"status", "imported"}, {"count", 2}}}));
    const QJsonArray items = saved.content.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    // The utm_source parameter is gone from the ID. Source a stays first although b is two days
    // newer, so items keep the order of the brief.
    EXPECT_EQ(items[0].toObject().value("id"), "https://example.com/a");
    EXPECT_EQ(items[1].toObject().value("angle"), "Show the sync diagram.");
    EXPECT_EQ(items[1].toObject().value("source").toObject().value("likes"), 3);

    EXPECT_TRUE(answers[1].isError);
    // One finding is within the permitted number and has its title and text, so the unknown source
    // ID alone causes this refusal.
    EXPECT_EQ(answers[1].text, "Supply 1\u20136 findings with a title, text and only valid source IDs.");

    for (int listing : {2, 3}) {
        ASSERT_FALSE(answers[listing].isError) << answers[listing].text.toStdString();
        const QJsonArray listed = answers[listing].content.value("items").toArray();
        ASSERT_EQ(listed.size(), 1) << listing;
        // Comparing whole objects catches a field that a listing drops, shortens or adds, whether
        // it was filtered by platform or by ID.
        EXPECT_EQ(listed[0].toObject(), saved.content) << "listed whole, as stored";
    }

    workspace->reload();
    EXPECT_EQ(stored(briefID).fields.toObject(), saved.content);
    EXPECT_EQ(ofKind("discovery").size(), 1) << "the refused brief stored nothing";
}

// The brief an agent asks the program to search: its sources are checked before anything else, and
// a run no source answers (each service is a closed port here) stores nothing.
TEST_F(ResearchBriefTool, AResearchRunChecksItsPlatformsFirstAndStoresNothingWhenNoSourceResponds)
{
    workspace->set(QStringLiteral("mcpEnabled"), true);
    closeResearchServices();
    const QString atLeastOne = QStringLiteral("Choose at least one research platform.");
    const QString known = QStringLiteral("Choose news, hackernews, github, x, reddit, or youtube.");
    // An empty list, a value that is no list, and a list holding anything but text count as no
    // choice at all. A list of texts with one unknown name gets the other sentence: names are
    // case-sensitive, so "X" fails, and a valid "x" does not rescue "mastodon".
    const QList<QPair<QJsonValue, QString>> refused{{QJsonArray{}, atLeastOne},
                                                    {QStringLiteral("x"), atLeastOne},
                                                    {QJsonArray{"x", 3}, atLeastOne},
                                                    {QJsonArray{"X"}, known},
                                                    {QJsonArray{"x", "mastodon"}, known}};
    QList<QPair<QString, QJsonObject>> calls;
    // A bad platform list is reported before the missing topic and the unknown project.
    for (const auto& [platforms, sentence] : refused)
        calls.append({"research_last_30_days", {{"project_id", "no-such-project"}, {"platforms", platforms}}});
    // The only call with a valid list, topic and project. Naming news twice is not refused, so
    // this call gets as far as searching.
    calls.append({"research_last_30_days", {{"project_id", projectID}, {"topic", "Tides"}, {"platforms", QJsonArray{"news", "reddit", "news"}}}});
    const QList<Answer> answers = serve(calls);
    ASSERT_EQ(answers.size(), refused.size() + 1);
    for (qsizetype at = 0; at < refused.size(); ++at) {
        EXPECT_TRUE(answers[at].isError) << at;
        EXPECT_EQ(answers[at].text, refused[at].second) << at;
    }
    EXPECT_TRUE(answers.last().isError);
    EXPECT_EQ(answers.last().text, "No research source responded. Try again in a moment.");
    workspace->reload();
    EXPECT_TRUE(ofKind("discovery").isEmpty());
}

TEST_F(ResearchBriefTool, RefreshIdeasRenewsResearchFirstUnlessToldNot)
{
    workspace->set(QStringLiteral("mcpEnabled"), true);
    // X is the only chosen source, so the renewal can add just the one warning about X.
    workspace->set(QStringLiteral("personalProfile"), QJsonObject{{"researchSources", QJsonArray{"x"}}});
    const QString project = add(QStringLiteral("project"), {{"name", "Field notes"}}).id();
    withoutKeyring = true;
    const QList<Answer> answers = serve({{"refresh_ideas", {{"project_id", project}}},
                                         {"refresh_ideas", {{"project_id", project}, {"research", false}}}});
    ASSERT_EQ(answers.size(), 2);
    // Research that cannot be renewed is a warning, not an error: the call goes on to the idea
    // queue, whose own warning comes second.
    EXPECT_FALSE(answers[0].isError) << answers[0].text.toStdString();
    EXPECT_EQ(answers[0].content.value("warnings"),
              (QJsonArray{"Connect X or add an Apify key for X research.", "Add references or refresh research first."}));
    // With research set to false the X warning disappears and only the queue's remains, which
    // shows that no renewal was tried.
    EXPECT_EQ(answers[1].content.value("warnings"), QJsonArray{"Add references or refresh research first."});
}

} // namespace research_brief_tool_test

namespace research_brief_tool_test {

// A separate class gives these tests a suite name of their own, so they can be filtered and
// reported apart from the parent's.
class ResearchTopicsTool : public ResearchBriefTool {};

// The platform is read trimmed and matched exactly, before the project; an accepted platform goes on
// to the run.
TEST_F(ResearchTopicsTool, ThePlatformIsOneOfTheFourRawValues)
{
    workspace->set(QStringLiteral("mcpEnabled"), true);
    const QString refusal = QStringLiteral("Choose X, news, Instagram, or LinkedIn.");
    // The first four are refused for the platform: wrong case, unknown name, missing, not text.
    // The second also names an unknown project, so its answer shows which check comes first. The
    // last two pass " x ", first with an unknown project and then with a real one.
    const QList<Answer> answers = serve({{"research_topics", {{"project_id", projectID}, {"platform", "X"}}},
                                         {"research_topics", {{"project_id", "no-such"}, {"platform", "tiktok"}}},
                                         {"research_topics", {{"project_id", projectID}}},
                                         {"research_topics", {{"project_id", projectID}, {"platform", 3}}},
                                         {"research_topics", {{"project_id", "no-such"}, {"platform", " x "}}},
                                         {"research_topics", {{"project_id", projectID}, {"platform", " x "}}}});
    ASSERT_EQ(answers.size(), 6);
    for (int refused = 0; refused < 4; ++refused) {
        EXPECT_TRUE(answers[refused].isError) << refused;
        EXPECT_EQ(answers[refused].text, refusal) << refused;
    }
    // The complaint is now about the project, so " x " was trimmed and accepted.
    EXPECT_EQ(answers[4].text, "Choose a project_id from list_projects.");
    // Accepted: the call goes on to the writing connection, which this test's machine lacks.
    EXPECT_TRUE(answers[5].isError);
    // Only the two earlier refusals are ruled out, because the exact sentence depends on the
    // connection and is not what this test is about.
    EXPECT_NE(answers[5].text, refusal);
    EXPECT_NE(answers[5].text, "Choose a project_id from list_projects.");
    workspace->reload();
    EXPECT_TRUE(ofKind("discovery").isEmpty());
}

} // namespace research_brief_tool_test
