/*
 * Checks the address that opens X's composer with a quoted post, and the step that marks a draft
 * as quoted by hand. The quoted address lives on an idea, and the draft points to that idea by its
 * id, so each test starts from such a linked pair. Building the address gives an empty result when
 * there is nothing to quote, while preparing refuses with a message and otherwise saves the draft.
 * The last test repeats both on a workspace that reads its records on demand.
 */
#include "support/LockHolder.h"
#include "support/WorkspaceFixture.h"
#include "writing/WorkspaceQuotes.h"

#include <QUrlQuery>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class Quotes : public test::WorkspaceFixture {
protected:
    // A different `ideaProject` moves only the idea, while the draft stays in the fixture's
    // project. That gives a link that crosses projects.
    WorkspaceRecord quoteDraft(const QJsonObject& extra = {}, const QString& ideaProject = QString())
    {
        const WorkspaceRecord idea =
            put("idea", {{"topic", "Quote"}, {"text", "Worth quoting"},
                         {"quoteSource", QJsonObject{{"url", "https://twitter.com/someone/status/123?s=20"}}}},
                ideaProject.isEmpty() ? projectID : ideaProject);
        QJsonObject fields{{"title", "Q"}, {"content", "C++ is fun & fast"}, {"platform", "x"}, {"ideaId", idea.id()}};
        // Inserting an existing key replaces its value, so `extra` can override the defaults, such
        // as the content.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put("draft", fields, projectID);
    }
};

} // namespace

TEST_F(Quotes, TheComposerCarriesTheTextAndTheCanonicalQuotedPost)
{
    const auto url = writing::quoteComposerURL(*workspace, quoteDraft());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "x.com");
    EXPECT_EQ(url->path(), "/intent/post");
    EXPECT_TRUE(url->query(QUrl::FullyEncoded).contains("C%2B%2B")) << "a plus sign must not arrive as a space";
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("text", QUrl::FullyDecoded), "C++ is fun & fast");
    // Only the post's number survives: twitter.com/someone/status/123?s=20 becomes
    // x.com/i/web/status/123, without the account name and the query.
    EXPECT_EQ(query.queryItemValue("url", QUrl::FullyDecoded), "https://x.com/i/web/status/123");

    // The marker comment separates the posts of a thread, and only the text before it goes to the
    // composer.
    const auto thread = writing::quoteComposerURL(*workspace, 
        quoteDraft({{"format", "thread"}, {"content", "First post\n\n<!-- quillmere:x-reply -->\n\nSecond post"}}));
    EXPECT_EQ(QUrlQuery(*thread).queryItemValue("text", QUrl::FullyDecoded), "First post");
    // Nothing is offered for a thread without text, a draft already posted or an idea from another
    // project.
    EXPECT_FALSE(writing::quoteComposerURL(*workspace, quoteDraft({{"format", "thread"}, {"content", " "}})));
    EXPECT_FALSE(writing::quoteComposerURL(*workspace, quoteDraft({{"schedule", QJsonObject{{"status", "posted"}}}})));
    EXPECT_FALSE(writing::quoteComposerURL(*workspace, quoteDraft({}, put("project", {{"name", "Other"}}).id())));
}

TEST_F(Quotes, PreparingMarksTheDraftManualOnceAndDropsItsSlot)
{
    const WorkspaceRecord item = quoteDraft({{"schedule", QJsonObject{{"status", "queued"}, {"slotAt", "2030-01-01T00:00:00.000Z"}}}});
    const QUrl first = writing::prepareManualQuote(*workspace, item);
    const WorkspaceRecord prepared = stored(item.id());
    EXPECT_EQ(prepared.scheduleStatus(), "manual");
    EXPECT_EQ(prepared.schedule().value("slotAt"), "");
    EXPECT_EQ(prepared.fields.value("manualQuote"), QJsonValue(true));
    // Takes the reloaded record, since the first call saved a new version. The same address comes
    // back.
    EXPECT_EQ(writing::prepareManualQuote(*workspace, prepared), first);
    EXPECT_EQ(stored(item.id())["updatedAt"], prepared["updatedAt"]) << "preparing again writes nothing";

    const QString refusal = "Review the latest draft and its publishing history before opening X.";
    // `item` still has its queued schedule and old timestamp, so it is refused as outdated.
    EXPECT_EQ(errorOf([&] { writing::prepareManualQuote(*workspace, item); }), refusal);
    const WorkspaceRecord published = quoteDraft();
    // Even a failed attempt counts as publishing history and blocks the manual route.
    put("publication", {{"draftId", published.id()}, {"status", "failed"}}, projectID);
    EXPECT_EQ(errorOf([&] { writing::prepareManualQuote(*workspace, published); }), refusal);

    const WorkspaceRecord busy = quoteDraft();
    // Holds the workspace folder's lock as a running publisher would. The draft must then stay
    // unscheduled.
    test::LockHolder publisher(folder.path());
    ASSERT_TRUE(publisher.holding());
    EXPECT_EQ(errorOf([&] { writing::prepareManualQuote(*workspace, busy); }), "Wait for the current publishing attempt to finish.");
    EXPECT_EQ(stored(busy.id()).scheduleStatus(), "");
}

// On a workspace left on disk, the composer's address and the preparation read the draft, its idea
// and its publications by their ids, and leave the lists unread.
TEST_F(Quotes, OnAWorkspaceLeftOnDiskPreparingReadsOnlyTheDraftItsIdeaAndItsPublications)
{
    const WorkspaceRecord item = quoteDraft();
    const WorkspaceRecord published = quoteDraft();
    put("publication", {{"draftId", published.id()}, {"status", "failed"}}, projectID);
    const WorkspaceRecord elsewhere = quoteDraft({}, put("project", {{"name", "Other"}}).id());
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    // Worked out before the workspace is replaced, so the on-demand one is compared with the
    // result of the ordinary one.
    const auto expected = writing::quoteComposerURL(*workspace, item);
    ASSERT_TRUE(expected);

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    EXPECT_EQ(writing::quoteComposerURL(*workspace, item), expected);
    EXPECT_FALSE(writing::quoteComposerURL(*workspace, elsewhere)) << "an idea of another project quotes nothing";
    EXPECT_EQ(errorOf([&] { writing::prepareManualQuote(*workspace, published); }),
              "Review the latest draft and its publishing history before opening X.");
    EXPECT_EQ(writing::prepareManualQuote(*workspace, item), *expected);
    EXPECT_EQ(workspace->storedRecord(item.id())->scheduleStatus(), "manual");
    // Comes after both the refusals and the successful save, so none of them may have loaded the
    // full lists.
    EXPECT_FALSE(workspace->recordsRead());
}
