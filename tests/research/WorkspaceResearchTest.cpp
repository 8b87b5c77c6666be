/*
 * Tests how found research items are kept as references, dismissed from their discovery, and how
 * open ideas are counted. Discovery, project and idea records are put into a fixture workspace,
 * the research functions act on it, and the results are read back by id. A dismissal touches two
 * records: the discovery loses the item, and a companion record remembers the item's id. The last
 * test repeats the calls on the same folder opened on demand, where they must give the same
 * answers without loading the record lists.
 */
#include "support/WorkspaceFixture.h"
#include "research/ResearchRefill.h"
#include "research/WorkspaceResearch.h"

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class Research : public test::WorkspaceFixture {
protected:
    WorkspaceRecord discovery(const QJsonArray& items, const QString& title = QString())
    {
        return put("discovery", {{"title", title}, {"platform", "news"}, {"items", items}}, projectID);
    }
};

} // namespace

TEST_F(Research, KeepingAnItemMakesOneReferencePerLinkAndProject)
{
    const QJsonObject item{{"title", QString(200, 't')}, {"url", "https://example.com/a"}, {"likes", 12},
                           {"text", "Body"}, {"ignored", "x"}};
    const WorkspaceRecord kept = research::saveResearchReference(*workspace, item, projectID);
    EXPECT_EQ(kept["title"].size(), 150);
    EXPECT_EQ(kept.fields.value("likes"), QJsonValue(12));
    EXPECT_FALSE(kept.fields.contains("ignored"));
    // The link and the project together identify a reference: the same item kept again returns the
    // first record's id, while another project gets its own.
    EXPECT_EQ(research::saveResearchReference(*workspace, item, projectID).id(), kept.id());
    const WorkspaceRecord other = put("project", {{"name", "Other"}});
    EXPECT_NE(research::saveResearchReference(*workspace, item, other.id()).id(), kept.id());
}

TEST_F(Research, AnUntitledItemIsTitledFromItsTextOrSource)
{
    const WorkspaceRecord fromText =
        research::saveResearchReference(*workspace, {{"text", "\n  First line here\nSecond"}}, projectID);
    EXPECT_EQ(fromText["title"], "First line here");
    const WorkspaceRecord fromLink = research::saveResearchReference(*workspace, {{"url", "https://example.com/b"}}, projectID);
    EXPECT_EQ(fromLink["title"], "https://example.com/b");
    // Without a link there is nothing to match an earlier reference by, so keeping the same text
    // twice makes two records.
    EXPECT_NE(research::saveResearchReference(*workspace, {{"text", "same"}}, projectID).id(),
              research::saveResearchReference(*workspace, {{"text", "same"}}, projectID).id());
}

TEST_F(Research, DismissingRemembersTheItemAndRemovesItFromItsDiscovery)
{
    // The third item has no id, so no dismissal can name it; it must stay in the list, which goes
    // from three items to two.
    const WorkspaceRecord found = discovery({QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}, QJsonObject{{"x", 1}}});
    research::dismissResearch(*workspace, "a", found.id());
    const WorkspaceRecord after = stored(found.id());
    EXPECT_EQ(after["title"], "News");
    EXPECT_EQ(after.fields.value("items").toArray().size(), 2);
    const WorkspaceRecord feedback = stored(found.id() + ":feedback");
    EXPECT_EQ(feedback["title"], "Dismissed research");
    EXPECT_EQ(feedback.fields.value("dismissed"), QJsonArray{"a"});
    EXPECT_EQ(errorOf([&] { research::dismissResearch(*workspace, "a", found.id()); }), "This research item is no longer available.");

    QJsonArray many;
    for (int i = 0; i < 300; ++i)
        many.append(QString::number(i));
    WorkspaceRecord full = stored(found.id() + ":feedback");
    // The list of remembered ids is capped at 300 and drops its oldest. It starts as 0 to 299;
    // adding b pushes out 0, so 1 comes first and b last.
    full.fields.insert("dismissed", many);
    putRecord(full);
    research::dismissResearch(*workspace, "b", found.id());
    const QJsonArray kept = stored(found.id() + ":feedback").fields.value("dismissed").toArray();
    EXPECT_EQ(kept.size(), 300);
    EXPECT_EQ(kept.first(), "1");
    EXPECT_EQ(kept.last(), "b");
}

// On a workspace left on disk, research reads its own project's records of a kind, or one record
// by its id, and leaves the lists unread: the open ideas are counted, a kept link is found again
// and an item is dismissed, each as over the read lists.
TEST_F(Research, OnAWorkspaceLeftOnDiskResearchReadsItsProjectsRecordsWithoutTheLists)
{
    const WorkspaceRecord other = put("project", {{"name", "Other"}});
    const QJsonObject item{{"title", "Kept"}, {"url", "https://example.com/kept"}};
    const WorkspaceRecord kept = research::saveResearchReference(*workspace, item, projectID);
    const WorkspaceRecord keptElsewhere = research::saveResearchReference(*workspace, item, other.id());
    const WorkspaceRecord found = discovery({QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}});
    idea("Open");
    WorkspaceRecord developed = idea("Developed");
    // A version that names a draft takes the idea out of the open count, so this project has two
    // ideas and one open.
    developed.fields.insert("versions", QJsonObject{{"x", "some-draft"}});
    putRecord(developed);
    put("idea", {{"topic", "Topic"}, {"text", "Elsewhere"}, {"status", "draft"}}, other.id());
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    ASSERT_EQ(research::openIdeaCount(*workspace, projectID), 1);

    // The new object reads the same folder, so the ids kept above must be found again from disk.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    EXPECT_EQ(research::openIdeaCount(*workspace, projectID), 1);
    EXPECT_EQ(research::openIdeaCount(*workspace, other.id()), 1);
    EXPECT_EQ(research::saveResearchReference(*workspace, item, projectID).id(), kept.id());
    EXPECT_EQ(research::saveResearchReference(*workspace, item, other.id()).id(), keptElsewhere.id());
    research::dismissResearch(*workspace, "a", found.id());
    // Asked before stored() reads the discovery back, so the answer reflects the research calls
    // alone.
    EXPECT_FALSE(workspace->recordsRead());
    EXPECT_EQ(stored(found.id()).fields.value("items").toArray().size(), 1);
}
