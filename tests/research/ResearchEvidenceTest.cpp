/*
 * Follows source material from saved searches and references into ideas and back out again.
 * Searches and references are first gathered into a numbered evidence list, with r ids for
 * research and s ids for references. An idea then names one of those ids, and it is built only if
 * the id, its kind, its lengths and its numbers fit that material. A built idea stores a citation,
 * which is later resolved against the workspace as it stands at that moment, so a trashed
 * reference no longer reads back.
 */
#include "research/ResearchEvidence.h"

#include "support/WorkspaceFixture.h"
#include "providers/ContentStudio.h"

#include <QJsonArray>

using namespace quillmere;

namespace {

// The extra fields go in last and replace a default of the same name, so a test can add counts or
// override the address.
QJsonObject item(const QString& url, const QString& text, const QString& author = QStringLiteral("ana"),
                 QJsonObject extra = {})
{
    QJsonObject source{{"url", url}, {"text", text}, {"author", author}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        source.insert(it.key(), it.value());
    return QJsonObject{{"headline", "Headline"}, {"source", source}};
}

// Joining id and address lets one comparison check the numbering, the order and which link won.
QStringList ids(const QList<IdeaEvidence>& evidence)
{
    QStringList found;
    for (const IdeaEvidence& entry : evidence)
        found << entry.id + ":" + entry.address;
    return found;
}

} // namespace

class ResearchEvidenceTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        project = add("project", {{"name", "Evidence"}}).id();
        // Search ages are counted back from this one moment, and the same value is handed to the
        // code under test, so the ages stay exact however long a test runs.
        now = QDateTime::currentDateTimeUtc();
    }
    QString hoursAgo(int hours) const { return workspaceTimestamp(now.addSecs(-3600 * hours)); }
    // An empty profileUpdatedAt does not make a search outdated; only a stamp that differs from
    // the project's does, as the 2020 one below shows.
    WorkspaceRecord discovery(const QString& platform, const QJsonArray& items, int hours = 1,
                              const QString& profileUpdatedAt = QString())
    {
        return put("discovery", {{"platform", platform}, {"searchedAt", hoursAgo(hours)},
                                 {"profileUpdatedAt", profileUpdatedAt}, {"items", items}}, project);
    }
    WorkspaceRecord reference(const QString& title, const QString& text, const QString& url = QString())
    {
        return put("source", {{"title", title}, {"text", text}, {"url", url}}, project);
    }
    ContentStudio studio() { return ContentStudio(*workspace, false, ContentStudio::Model()); }

    QString project;
    QDateTime now;
};

// Of everything saved here only two entries may remain: the shared link, once, and the note
// without a link.
TEST_F(ResearchEvidenceTest, OffersFreshResearchOfTheWritersPlatformsThenReferences)
{
    // The second news search carries the project's present version, so it is current and loses its
    // link only because another search offers the same one.
    const QString projectVersion = stored(project)["updatedAt"];
    reference("No text", "", "https://ref.example/empty");
    reference("Plain note", "A note without a link");
    reference("Linked", "Referenced text", "https://shared.example/a");
    // This search differs from the accepted ones by its age: 24 * 8 hours is eight days, which is
    // too old.
    discovery("x", {item("https://old.example/1", "old")}, 24 * 8);
    discovery("instagram", {item("https://insta.example/1", "not a chosen platform")});
    discovery("news", {item("https://stale.example/1", "older project")}, 1, "2020-01-01T00:00:00.000Z");
    discovery("news", {item("https://shared.example/a", "second search of the same link")}, 2, projectVersion);
    // The first four items fall out for plain http, a user in the address, empty text and a link
    // that a recent idea already cites. The fifth becomes r1, and its text wins over the news
    // search, which is an hour older. The saved reference with that same address is then left out
    // too.
    discovery("x", {item("http://plain.example/1", "plain http"), item("https://u:p@user.example/1", "user"),
                    item("https://empty.example/1", ""), item("https://cited.example/1", "cited lately"),
                    item("https://shared.example/a", "first met", "", QJsonObject{{"likes", 87}, {"reposts", 2.5}})});
    put("idea", {{"topic", "Recent"}, {"text", "t"}, {"source", QJsonObject{{"url", "https://cited.example/1"}}}}, project);

    const ContentStudio writer = studio();
    QList<WorkspaceRecord> recent;
    for (const WorkspaceRecord& record : workspace->records())
        if (record.kind == "idea" && record.projectID() == project)
            recent << record;
    const QList<IdeaEvidence> evidence = research::ideaEvidence(writer, project, recent, now);
    EXPECT_EQ(ids(evidence), (QStringList{"r1:https://shared.example/a", "s1:"}));
    // The item has an empty author, so its headline serves as the name.
    EXPECT_EQ(evidence[0].name, "Headline");
    EXPECT_EQ(evidence[0].likes, 87);
    // A count must be a whole number: 2.5 reposts is dropped and leaves no key in the fields,
    // while 87 likes stays.
    EXPECT_FALSE(evidence[0].reposts);
    EXPECT_EQ(evidence[0].fields(), (QJsonObject{{"id", "r1"}, {"type", "research"}, {"title", "Headline"},
                                                 {"text", "first met"}, {"url", "https://shared.example/a"},
                                                 {"platform", "x"}, {"likes", 87}}));
    EXPECT_EQ(evidence[1].fields().value("type"), "reference");
    EXPECT_EQ(evidence[1].name, "Plain note");

    // Only the writer's chosen platforms count.
    workspace->set("personalProfile", QJsonObject{{"researchSources", QJsonArray{"instagram"}}});
    EXPECT_EQ(ids(research::ideaEvidence(writer, project, {}, now)).first(), "r1:https://insta.example/1");
}

TEST_F(ResearchEvidenceTest, CapsResearchAtTwentyFourAndReferencesAtFifteen)
{
    // Thirty links against a limit of 24 and twenty references against 15 give 39 entries.
    // Research fills indexes 0 to 23, so s1 starts at index 24 and the numbering of references
    // begins afresh.
    QJsonArray items;
    for (int i = 0; i < 30; ++i)
        items.append(item(QStringLiteral("https://many.example/%1").arg(i), "text"));
    discovery("news", items);
    for (int i = 0; i < 20; ++i)
        reference(QStringLiteral("Ref %1").arg(i), "text", QStringLiteral("https://ref.example/%1").arg(i));
    const QList<IdeaEvidence> evidence = research::ideaEvidence(studio(), project, {}, now);
    ASSERT_EQ(evidence.size(), 39);
    EXPECT_EQ(evidence[23].id, "r24");
    EXPECT_EQ(evidence[24].id, "s1");
    EXPECT_EQ(evidence[38].id, "s15");
}

TEST_F(ResearchEvidenceTest, IdeasMustCiteFittingMaterial)
{
    // The three materials differ in what they can support: an X post with likes, a news item
    // without them, and a saved reference that has an id but no address.
    const QList<IdeaEvidence> materials{
        {"r1", std::nullopt, "ana", "https://x.com/ana/status/123", "Readers grew 40% to 1250 this year", "x", 87, std::nullopt},
        {"r2", std::nullopt, "bo", "https://news.example/a", "Only 1,250 here", "news", std::nullopt, std::nullopt},
        {"s1", QString("ref-id"), "Guide", "", "Saved guide text", "", std::nullopt, std::nullopt},
    };
    const auto idea = [](const QString& source, const QString& text = "A hook", const QString& topic = "A topic") {
        return QJsonObject{{"sourceId", source}, {"text", text}, {"topic", topic}};
    };
    // A trend needs research, while work, event and project need something else, and ids match by
    // exact case. Text must hold more than punctuation, and 601 characters of it or 121 of topic
    // are too many. For data, the numbers in the text must come from the cited material: 40 and
    // 1,250 are both in r1, but r2 lacks the 40. The 87 passes through the like count of r1, as
    // its text does not contain it.
    const struct {
        QJsonObject idea;
        QString kind;
        bool kept;
    } cases[] = {
        {idea("r1"), "trend", true},
        {idea("s1"), "trend", false},
        {idea("r2"), "work", false},
        {idea("r2"), "event", false},
        {idea("s1"), "project", true},
        {idea("R1"), "trend", false},
        {QJsonObject{{"text", "A hook"}, {"topic", "A topic"}}, "trend", false},
        {idea("r1", "!!!"), "trend", false},
        {idea("r1", QString(601, 'a')), "trend", false},
        {idea("r1", "ok", QString(121, 'a')), "trend", false},
        {idea("r1", "Readers grew 40% to 1,250"), "data", true},
        {idea("r2", "Readers grew 40% to 1,250"), "data", false},
        {idea("r1", "No digits at all"), "data", false},
        {idea("r1", "87 people liked it"), "data", true},
        {idea("s1", "Anything"), "other", true},
    };
    for (const auto& c : cases) {
        const auto built = research::buildIdea(c.idea, c.kind, true, materials, project, now);
        EXPECT_EQ(built.has_value(), c.kept) << c.kind.toStdString() << " " << c.idea.value("text").toString().toStdString();
    }

    // The result can be dereferenced at once because the same pairing of id and kind was kept in
    // the table above.
    const WorkspaceRecord quoted = *research::buildIdea(idea("r1", "  A hook  "), "trend", true, materials, project, now);
    EXPECT_EQ(quoted["text"], "A hook");
    EXPECT_EQ(quoted.fields.value("long"), true);
    EXPECT_EQ(quoted.projectID(), project);
    EXPECT_EQ(quoted.fields.value("source"), (QJsonObject{{"name", "ana"}, {"url", "https://x.com/ana/status/123"}}));
    // The source keeps the address as found, while the quote gets the canonical status address.
    // The absent repost count adds no key.
    EXPECT_EQ(quoted.fields.value("quoteSource"),
              (QJsonObject{{"url", "https://x.com/i/web/status/123"}, {"handle", "ana"},
                           {"text", "Readers grew 40% to 1250 this year"}, {"likes", 87}}));
    const WorkspaceRecord work = *research::buildIdea(idea("s1"), "work", false, materials, project, now);
    EXPECT_EQ(work.fields.value("source"), (QJsonObject{{"name", "Guide"}, {"url", ""}, {"referenceId", "ref-id"}}));
    EXPECT_FALSE(work.fields.contains("quoteSource"));
    // The news item does support a trend, so an idea is built, but only an X post can be quoted.
    EXPECT_FALSE(research::buildIdea(idea("r2"), "trend", false, materials, project, now)->fields.contains("quoteSource"));
    // The thousands comma is removed, so 1,250 and 1250 become one entry and the set holds four.
    // The decimal in 12.0 is kept as written, and the sign of -7% is not part of the number.
    EXPECT_EQ(research::ideaNumbers("3.5 and 12.0, 1,250 or 1250 and -7%"), (QSet<QString>{"3.5", "12.0", "1250", "7"}));
}

TEST_F(ResearchEvidenceTest, CitationsReadBackOnlyWhileTheSourceExists)
{
    // The text is 2,100 characters long so that the cut to 2,000 shows. The size also tells which
    // source was read, since the research copy of the same address is far shorter.
    const WorkspaceRecord guide = reference("Guide", QString(2100, 'g'), "https://guide.example/");
    discovery("x", {item("https://guide.example/", "research copy"), item("https://found.example/", "found")});
    const auto ideaCiting = [&](const QJsonValue& source) {
        return put("idea", {{"topic", "T"}, {"text", "t"}, {"source", source}}, project);
    };
    const ContentStudio writer = studio();
    const QJsonArray byReference = research::citedEvidence(
        writer, ideaCiting(QJsonObject{{"name", "Guide"}, {"url", "https://guide.example/"}, {"referenceId", guide.id()}}));
    ASSERT_EQ(byReference.size(), 1);
    EXPECT_EQ(byReference[0].toObject().value("text").toString().size(), 2000);
    EXPECT_EQ(byReference[0].toObject().value("url"), "https://guide.example/");

    const QJsonArray byURL = research::citedEvidence(writer, ideaCiting(QJsonObject{{"name", "ana"}, {"url", "https://found.example/"}}));
    EXPECT_EQ(byURL, (QJsonArray{QJsonObject{{"url", "https://found.example/"}, {"text", "found"}, {"author", "ana"}}}));
    // A name alone still reads back one entry; here it is the title of the saved reference.
    EXPECT_EQ(research::citedEvidence(writer, ideaCiting(QJsonObject{{"name", "Guide"}})).size(), 1);
    EXPECT_TRUE(research::citedEvidence(writer, ideaCiting("not an object")).isEmpty());

    // A deleted reference is not replaced by research that shares its address.
    const WorkspaceRecord citing =
        ideaCiting(QJsonObject{{"name", "Guide"}, {"url", "https://guide.example/"}, {"referenceId", guide.id()}});
    // Trashing only stamps the record and saves it again. The writer was built before this, so the
    // empty result also shows that it reads the workspace anew.
    WorkspaceRecord gone = stored(guide.id());
    gone.setText("trashedAt", workspaceTimestamp(now));
    putRecord(gone);
    EXPECT_TRUE(research::citedEvidence(writer, citing).isEmpty());
}
