// A brief an outside agent assembled, imported into a real workspace: every refusal in the order
// the checks run, and what an accepted brief stores.
#include "support/WorkspaceFixture.h"

#include "research/RecentResearch.h"

#include <QJsonArray>

#include <functional>

using namespace quillmere;
using namespace quillmere::research;
using quillmere::test::errorOf;

namespace brief_import_test {

// One instant serves the whole file: source dates are counted back from it and importBrief
// receives the same value, so an age of 2 or 31 days is exact however long the tests run.
const QDateTime now = QDateTime::currentDateTimeUtc();

// The date lies two days before now, well inside the 30-day window, so with a filled ID and an
// HTTPS link this source passes. Tests spoil it by overwriting or removing one key.
QJsonObject source(const QString& id, const QString& url, const QString& platform = QStringLiteral("Blog"))
{
    return {{"id", id}, {"url", url}, {"title", QString("About " + id)}, {"platform", platform},
            {"published_at", workspaceTimestamp(now.addDays(-2))}};
}

QJsonObject finding(const QJsonArray& ids) { return {{"title", "What changed"}, {"text", "It changed."}, {"source_ids", ids}}; }

// Accepted as it stands: the "project" row below leaves this brief untouched and gets as far as
// the project check. Both source IDs are cited by the one finding, so a test that replaces the
// sources has to keep s1 and s2 or replace the findings too.
QJsonObject validBrief()
{
    return {{"topic", "AI agents"},
            {"sources", QJsonArray{source("s1", "https://example.com/one"), source("s2", "https://example.com/two")}},
            {"findings", QJsonArray{finding(QJsonArray{"s1", "s2"})}}};
}

class BriefImport : public test::WorkspaceFixture {
protected:
    // An empty project means the fixture's own, so an empty project ID cannot be tried through
    // this helper. A refusal thrown by importBrief leaves through withChanges and reaches errorOf
    // in the caller.
    WorkspaceRecord import(const QJsonObject& input, const QString& project = QString())
    {
        return workspace->withChanges([&] {
            return recent_research::importBrief(input, project.isEmpty() ? projectID : project, *workspace, now);
        });
    }
};


// Each way of breaking a check gets a fresh brief in which all later checks are broken too. The
// sentence that comes back then names the first check that failed, which proves the order as well
// as the wording.
TEST_F(BriefImport, RefusalsComeInTheOrderTheChecksRun)
{
    using Change = std::function<void(QJsonObject&, QString&)>;
    auto sources = [](QJsonObject& input, const QJsonArray& list) { input.insert("sources", list); };
    // One more than the limit of 24. IDs and links all differ, so the count alone can cause the
    // refusal.
    QJsonArray twentyFive;
    for (int i = 0; i < 25; ++i)
        twentyFive.append(source(QString::number(i), QStringLiteral("https://example.com/%1").arg(i)));
    // One day past the 30-day limit; everything else about the source is valid.
    QJsonObject old = source("s1", "https://example.com/one");
    old.insert("published_at", workspaceTimestamp(now.addDays(-31)));
    QJsonObject unnamed = source("s1", "https://example.com/one");
    unnamed.remove("platform");
    // One more than the limit of 6. Each finding cites s1, which validBrief supplies, so only the
    // number of findings is wrong.
    QJsonArray sevenFindings;
    for (int i = 0; i < 7; ++i)
        sevenFindings.append(finding(QJsonArray{"s1"}));

    struct Row {
        const char* name;
        QString sentence;
        // Ways to break the brief at this check. Each runs with every later check broken as well
        // (by the first way of each), so the sentence shows that this check comes first.
        std::vector<Change> changes;
    };
    // Rows stand in the order the checks run, and the loop below relies on it: a new check needs
    // its row at the matching place. The first change of a row is also the one used to break it
    // for the rows above.
    const std::vector<Row> rows{
        {"topic", "Enter a research topic up to 180 characters.",
         {[](QJsonObject& input, QString&) { input.remove("topic"); },
          [](QJsonObject& input, QString&) { input.insert("topic", QString(181, u'a')); },
          [](QJsonObject& input, QString&) { input.insert("topic", 7); }}},
        {"sources", "Supply between 1 and 24 dated public sources.",
         {[&](QJsonObject& input, QString&) { sources(input, QJsonArray()); },
          [&](QJsonObject& input, QString&) { sources(input, twentyFive); },
          [&](QJsonObject& input, QString&) { sources(input, QJsonArray{source("s1", "https://example.com/a"), "s2"}); },
          [](QJsonObject& input, QString&) { input.remove("sources"); }}},
        {"source", "Each source needs a unique ID, an HTTPS link, a title, a platform, and a publication date within the last 30 days.",
         {[&](QJsonObject& input, QString&) { sources(input, QJsonArray{old}); },
          [&](QJsonObject& input, QString&) { sources(input, QJsonArray{source("s1", "http://example.com/one")}); },
          [&](QJsonObject& input, QString&) { sources(input, QJsonArray{unnamed}); },
          [&](QJsonObject& input, QString&) { sources(input, QJsonArray{source(" \n ", "https://example.com/one")}); },
          [&](QJsonObject& input, QString&) {
              // Both sources are valid alone and their links differ, so only the repeated ID is
              // left to refuse.
              sources(input, QJsonArray{source("s1", "https://example.com/one"), source("s1", "https://example.com/two")});
          }}},
        {"findings", "Supply 1\u20136 findings with a title, text and only valid source IDs.",
         {[](QJsonObject& input, QString&) { input.insert("findings", QJsonArray()); },
          [&](QJsonObject& input, QString&) { input.insert("findings", sevenFindings); },
          [](QJsonObject& input, QString&) {
              // The first finding is good and the second mixes a known ID with the unknown s9. One
              // bad ID in the last finding is enough to refuse the whole brief.
              input.insert("findings", QJsonArray{finding(QJsonArray{"s1"}), finding(QJsonArray{"s1", "s9"})});
          },
          [](QJsonObject& input, QString&) { input.insert("findings", QJsonArray{finding(QJsonArray{})}); },
          [](QJsonObject& input, QString&) { input.remove("findings"); }}},
        {"project", "Choose an existing project.", {[](QJsonObject&, QString& project) { project = "no-such-project"; }}},
    };
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t change = 0; change < rows[row].changes.size(); ++change) {
            QJsonObject input = validBrief();
            QString project = projectID;
            // Later rows are applied from the last upwards and the tested change comes after them.
            // That matters because "sources" and "source" write the same key: for row 1 the loop
            // applies rows 4, 3 and 2, then the row's own change overwrites the list that row 2
            // left. The other way round, the later fault would hide the tested one.
            for (size_t later = rows.size() - 1; later > row; --later)
                rows[later].changes.front()(input, project);
            rows[row].changes[change](input, project);
            EXPECT_EQ(errorOf([&] { import(input, project); }), rows[row].sentence) << rows[row].name << " #" << change;
        }
    }
    // None of the 18 refused imports above left a record behind.
    EXPECT_TRUE(ofKind("discovery").isEmpty());
}

TEST_F(BriefImport, AnAcceptedBriefIsStoredInTheAgentsOrder)
{
    // Exactly 24 sources, the largest number accepted, with IDs 0 to 23. The finding below
    // therefore cites the last one.
    QJsonArray many;
    for (int i = 0; i < 24; ++i)
        many.append(source(QString::number(i), QStringLiteral("https://example.com/%1").arg(i)));
    QJsonObject full = validBrief();
    full.insert("topic", "Tooling");
    full.insert("sources", many);
    full.insert("findings", QJsonArray{finding(QJsonArray{"23"})});
    EXPECT_EQ(import(full).fields.value("items").toArray().size(), 24);

    // A run's brief on the same topic, in another case, is replaced by the import.
    const WorkspaceRecord run = workspace->withChanges([&] {
        // Saved with a time 60 seconds before now, so that the searchedAt check below can tell the
        // import's time from the run's.
        return recent_research::save(*workspace, "ai   AGENTS", projectID, now.addSecs(-60), {}, BriefVariant::last30days);
    });
    ASSERT_EQ(run["title"], "ai   AGENTS");
    QJsonObject input = validBrief();
    input.insert("topic", "  AI Agents ");
    // The links of "b" and "same" are equal once the utm_source parameter is dropped, so these
    // four sources make three items. The agent's order b, a, c is neither alphabetical nor grouped
    // by platform, which makes any sorting show.
    input.insert("sources", QJsonArray{source("b", "https://example.com/b?utm_source=x", "LinkedIn"),
                                       source("a", "https://example.com/a", "Blog"),
                                       source("same", "https://example.com/b", "LinkedIn"),
                                       source("c", "https://example.com/c", "LinkedIn")});
    // The first finding cites the same page under two IDs and must end up with a single link.
    input.insert("findings", QJsonArray{finding(QJsonArray{"same", "b"}), finding(QJsonArray{"a"})});
    // Only the first of these is used: a second angle for the same source, one for an unknown ID
    // and an empty one are passed over without refusing the brief. Findings are stricter, as an
    // unknown ID there is a refusal.
    input.insert("angles", QJsonArray{QJsonObject{{"source_id", "c"}, {"angle", "An angle"}},
                                      QJsonObject{{"source_id", "c"}, {"angle", "A second"}},
                                      QJsonObject{{"source_id", "zz"}, {"angle", "Unknown"}},
                                      QJsonObject{{"source_id", "a"}, {"angle", ""}}});
    const WorkspaceRecord brief = import(input);
    // The same record ID shows that the topics were matched without regard to case or spacing, and
    // that the import took over the run's record.
    EXPECT_EQ(brief.id(), run.id());
    EXPECT_EQ(brief["title"], "AI Agents");
    EXPECT_EQ(brief["platform"], "last30days");
    EXPECT_EQ(brief["focus"], "");
    EXPECT_EQ(brief["searchedAt"], workspaceTimestamp(now));

    QStringList ids;
    QStringList angles;
    // Items are identified by their cleaned link, not by the agent's ID. An item without an angle
    // reads as an empty string here, which keeps both lists the same length.
    for (const QJsonValue& item : brief.fields.value("items").toArray()) {
        ids << item.toObject().value("id").toString();
        angles << item.toObject().value("angle").toString();
    }
    EXPECT_EQ(ids, (QStringList{"https://example.com/b", "https://example.com/a", "https://example.com/c"}))
        << "a repeated link is stored once";
    EXPECT_EQ(angles, (QStringList{"", "", "An angle"}));
    EXPECT_EQ(brief.fields.value("findings").toArray()[0].toObject().value("sourceURLs"), QJsonArray{"https://example.com/b"});
    // Counts are taken after repeated links are merged: three LinkedIn sources came in, two are
    // counted. Blog stands first although a LinkedIn source leads the brief, so this list does not
    // follow the order of the sources.
    EXPECT_EQ(brief.fields.value("coverage"),
              (QJsonArray{QJsonObject{{"platform", "Blog"}, {"status", "imported"}, {"count", 1}},
                          QJsonObject{{"platform", "LinkedIn"}, {"status", "imported"}, {"count", 2}}}));
    // One record for "Tooling" and one for "AI Agents"; a third would mean the run's brief had
    // been kept beside the import.
    EXPECT_EQ(ofKind("discovery").size(), 2);
}

} // namespace brief_import_test
