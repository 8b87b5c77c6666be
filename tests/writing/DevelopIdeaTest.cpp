/*
 * Runs developIdea(), which writes one piece per chosen platform from an idea and links the
 * results back to it, against a real workspace and a scripted writing model. Queued answers are
 * used in the order the pieces are written, which is not the order of the targets passed in, so
 * the answers in each test follow the writing order. The pieces, their image copies and the
 * updated idea are kept together or not at all, which the failure tests check by counting drafts
 * and listing image files. An idea has to be passed in its latest saved form, so helpers and tests
 * hand on the record that save() returns.
 */
#include "writing/DevelopIdea.h"

#include "media/WorkspaceMedia.h"
#include "model/XThreadText.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::writing;

namespace {

class DevelopIdeaTest : public test::WorkspaceFixture {
protected:
    DevelopedIdea develop(const WorkspaceRecord& idea, const QStringList& targets, bool manualQuote = false,
                          std::optional<QString> request = std::nullopt, bool fromAgent = false)
    {
        ContentStudio studio(*workspace, fromAgent, backEnd.model());
        DraftFinishing finishing;
        finishing.withHashtags = [](const QString& text, const QString&, const QString&) -> QString {
            return text + "\n\n#tag";
        };
        finishing.citedEvidence = [](const ContentStudio&, const WorkspaceRecord&) {
            return QJsonArray{QJsonObject{{"title", "Cited"}}};
        };
        return test::await(developIdea(studio, idea, targets, manualQuote, request, finishing));
    }
    QString failure(const WorkspaceRecord& idea, const QStringList& targets, bool manualQuote = false,
                    std::optional<QString> request = std::nullopt)
    {
        return test::errorOf([&] { develop(idea, targets, manualQuote, request); });
    }
    // Writes a 64 by 48 PNG into the workspace and saves the idea with a reference to it. Use the
    // returned record afterwards, since saving makes the copy passed in outdated.
    WorkspaceRecord withImage(WorkspaceRecord idea)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        idea.fields.insert("image", QJsonObject{{"file", media::writeGeneratedImage(*workspace, png, "png")}});
        return workspace->withChanges([&] { return workspace->save(idea); });
    }
    // Names of the files in the images folder. QDir sorts them by name, so two listings can be
    // compared directly to find copies left behind.
    QStringList imageFiles() const { return QDir(folder.file("images")).entryList(QDir::Files); }
    test::RecordingWritingModel backEnd;
};

} // namespace

TEST_F(DevelopIdeaTest, WritesEachTargetOnceInOrderAndLinksThemToTheIdea)
{
    const WorkspaceRecord idea = withImage(this->idea("Ship small things"));
    // Four targets with x given twice make three pieces, so three answers are enough. They go to
    // LinkedIn, TikTok and X in that order, whatever the order of the request.
    for (int i = 0; i < 3; ++i)
        backEnd.answer({{"text", QString("Post %1").arg(i)}});
    const DevelopedIdea result = develop(idea, {"tiktok", "x", "x", "linkedin"});

    ASSERT_EQ(backEnd.calls().size(), 3);
    EXPECT_TRUE(backEnd.calls().at(0).instructions.startsWith("Develop this approved idea into a finished LinkedIn post"));
    EXPECT_TRUE(backEnd.calls().at(0).instructions.contains("Keep it under 3000 characters.\n\nReturn JSON with text.\n"));
    EXPECT_EQ(backEnd.calls().at(0).context.value("evidence"), (QJsonArray{QJsonObject{{"title", "Cited"}}}));
    // The model is given all the fields of the idea as it was passed in.
    EXPECT_EQ(backEnd.calls().at(0).context.value("idea"), QJsonValue(idea.fields.toObject()));
    EXPECT_TRUE(backEnd.calls().at(2).instructions.contains("Write one opening post in text, with no URLs"));

    ASSERT_EQ(result.records.size(), 3);
    const WorkspaceRecord& linkedin = result.records.at(0);
    const WorkspaceRecord& tiktok = result.records.at(1);
    const WorkspaceRecord& x = result.records.at(2);
    EXPECT_EQ(linkedin["format"], "post");
    EXPECT_EQ(linkedin["content"], "Post 0\n\n#tag");
    EXPECT_EQ(tiktok["format"], "image");
    // The idea has an image, so the X draft becomes an image post.
    EXPECT_EQ(x["format"], "image");
    // The X wording has no "#tag", unlike LinkedIn's, so the hashtag hook is not applied to it.
    EXPECT_EQ(x["content"], "Post 2");
    EXPECT_EQ(x["ideaId"], idea.id());
    EXPECT_EQ(x["brief"], "Ship small things");
    EXPECT_EQ(x.schedule().value("status"), "ready");
    // The drafts of one run share a single pick time.
    EXPECT_EQ(x.schedule().value("pickedAt"), linkedin.schedule().value("pickedAt"));
    for (const WorkspaceRecord& draft : result.records) {
        EXPECT_EQ(draft.fields.value("image").toObject().value("origin"), "Post idea");
        EXPECT_EQ(stored(draft.id()), draft);
    }
    const QImage fitted(*media::imageURL(*workspace, x));
    // The 64 by 48 picture is 4:3, and the copy made for X is refitted to 16:9 at 1600 by 900.
    EXPECT_EQ(fitted.size(), QSize(1600, 900));
    // The idea keeps one draft id per platform, which is what later blocks a second post for the
    // same platform.
    EXPECT_EQ(result.idea.fields.value("versions"),
              (QJsonObject{{"linkedin", linkedin.id()}, {"tiktok", tiktok.id()}, {"x", x.id()}}));
    EXPECT_EQ(result.idea["status"], "draft");
}

TEST_F(DevelopIdeaTest, RefusesUnacceptedTargetsBeforeWriting)
{
    const QString unsupported = "Choose an open idea and one or more supported platforms.";
    const WorkspaceRecord plain = idea();
    WorkspaceRecord picked = idea();
    // The ids name no record in this test; having the platform as a key is enough to make it
    // taken. Posts are looked up in versions and long pieces in mobileWritingVersions.
    picked.fields.insert("versions", QJsonObject{{"x", "d1"}});
    picked.fields.insert("mobileWritingVersions", QJsonObject{{"substack", "n1"}});
    picked = workspace->withChanges([&] { return workspace->save(picked); });
    // One taken or unsupported platform refuses the whole choice, as with x beside the free
    // linkedin. TikTok is refused because the plain idea has no image. Instagram is refused here
    // because a request id is given; without one it is accepted at the end of this test.
    const struct {
        WorkspaceRecord idea;
        QStringList targets;
        bool manualQuote;
        std::optional<QString> request;
        QString error;
    } cases[] = {
        {plain, {}, false, {}, unsupported},
        {plain, {"tiktok"}, false, {}, unsupported},
        {plain, {"instagram"}, false, QString("req"), unsupported},
        {plain, {"mastodon"}, false, {}, unsupported},
        {picked, {"x", "linkedin"}, false, {}, "Choose platforms without existing posts for this idea."},
        {picked, {"substack"}, false, {}, "Choose platforms without existing posts for this idea."},
        {plain, {"x"}, true, {}, "Choose an idea with a valid X post to quote."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.idea, c.targets, c.manualQuote, c.request), c.error);
    EXPECT_TRUE(backEnd.calls().isEmpty());

    WorkspaceRecord quoting = idea();
    quoting.fields.insert("quoteSource", QJsonObject{{"url", "https://x.com/someone/status/123"}});
    quoting = workspace->withChanges([&] { return workspace->save(quoting); });
    // The quoted post is valid this time, but a manual quote must go to X alone.
    EXPECT_EQ(failure(quoting, {"x", "linkedin"}, true), "Choose an idea with a valid X post to quote.");
    backEnd.answer({{"text", "Quote words"}});
    // The idea's image is not carried into a manual quote, and the draft gets the status "manual"
    // in place of "ready".
    const DevelopedIdea quoted = develop(withImage(quoting), {"x"}, true);
    EXPECT_EQ(quoted.records.first().fields.value("manualQuote"), true);
    EXPECT_EQ(quoted.records.first().schedule().value("status"), "manual");
    EXPECT_FALSE(quoted.records.first().fields.contains("image"));

    backEnd.answer({{"text", "Caption"}});
    // Instagram accepts an idea without an image. The draft still has the image format, but no
    // image is attached to it.
    const DevelopedIdea instagram = develop(idea(), {"instagram"});
    EXPECT_EQ(instagram.records.first()["format"], "image");
    EXPECT_FALSE(instagram.records.first().fields.contains("image"));
}

TEST_F(DevelopIdeaTest, XLinksAndLongPostsShapeTheInstructions)
{
    WorkspaceRecord idea = this->idea("Read example.org/b and https://example.com/a then example.org/b");
    idea.fields.insert("long", true);
    idea = workspace->withChanges([&] { return workspace->save(idea); });
    backEnd.answer({{"text", "LinkedIn words"}});
    // The answer breaks the rule against URLs in the opening post. The address is removed from the
    // 300 characters and appears in the reply instead.
    backEnd.answer({{"text", QString(QString(300, 'w') + " https://example.com/a")},
                    {"linkCallsToAction", QJsonArray{QJsonObject{{"url", "https://example.com/a"}, {"text", "Read A."}}}}});
    const DevelopedIdea result = develop(idea, {"x", "linkedin"});

    const auto& linkedin = backEnd.calls().at(0);
    const auto& x = backEnd.calls().at(1);
    EXPECT_FALSE(linkedin.context.contains("ideaLinks"));
    EXPECT_FALSE(linkedin.instructions.contains("linkCallsToAction"));
    EXPECT_EQ(x.context.value("ideaLinks"), (QJsonArray{"https://example.com/a", "https://example.org/b"}));
    // The idea's long flag raises the limit given to the model and is carried to the draft as
    // longPost.
    EXPECT_TRUE(x.instructions.contains("Keep it under 25000 characters."));
    EXPECT_TRUE(x.instructions.contains("Return JSON with text and linkCallsToAction.\nFor each distinct URL"));
    const WorkspaceRecord post = result.records.at(1);
    EXPECT_EQ(post.fields.value("longPost"), true);
    EXPECT_EQ(post["format"], "followup");
    // The model gave a line for example.com/a but not for example.org/b, so the latter gets the
    // standard line. Both links share one reply, separated by a blank line, with the standard one
    // first.
    EXPECT_EQ(post["content"], QString(300, 'w') + XThreadText::separator
                                   + "Find more information here:\nhttps://example.org/b\n\nRead A.\nhttps://example.com/a");
}

TEST_F(DevelopIdeaTest, LongFormPiecesGetTheirKindsAndFields)
{
    const WorkspaceRecord idea = this->idea();
    backEnd.answer({{"title", "LI"}, {"body", "LinkedIn body"}});
    // The subtitle is a number and not text, so the newsletter below is stored with an empty
    // subtitle.
    backEnd.answer({{"title", "Letter"}, {"body", "Letter body"}, {"subtitle", 12}});
    backEnd.answer({{"title", "Art"}, {"body", "X body"}});
    backEnd.answer({{"title", ""}, {"body", "Script body"}});
    // The first three pieces are valid and the script's empty title is not. That one fault fails
    // the whole run, so even the finished LinkedIn article must not be stored.
    EXPECT_EQ(failure(idea, {"linkedin-article", "substack", "x-article", "youtube"}),
              "YouTube script title must contain up to 300 characters.");
    EXPECT_TRUE(backEnd.calls().at(0).instructions.startsWith(
        "Develop the approved idea into a complete LinkedIn article draft in the author's voice.\n"));
    EXPECT_TRUE(ofKind("article").isEmpty());

    // The earlier answers are used up, so new ones are queued. The same copy of the idea still
    // works because the failed run did not save it.
    backEnd.answer({{"title", "LI"}, {"body", "LinkedIn body"}});
    backEnd.answer({{"title", "Letter"}, {"body", "Letter body"}, {"subtitle", 12}});
    // The article is written first although substack is listed first. The request id "A" ends up
    // in the idea's list of answered requests.
    const DevelopedIdea result = develop(idea, {"substack", "linkedin-article"}, false, QString("A"));
    const WorkspaceRecord& article = result.records.at(0);
    const WorkspaceRecord& newsletter = result.records.at(1);
    EXPECT_EQ(article.kind, "article");
    EXPECT_EQ(article["platform"], "linkedin");
    EXPECT_EQ(article.fields.value("writingOnly"), true);
    EXPECT_EQ(newsletter.kind, "newsletter");
    EXPECT_EQ(newsletter["subtitle"], "");
    // A newsletter draft starts with sending turned off.
    EXPECT_EQ(newsletter.fields.value("sendEmail"), false);
    // Long pieces are linked under their target names, apart from the versions kept for posts.
    EXPECT_EQ(result.idea.fields.value("mobileWritingVersions"),
              (QJsonObject{{"linkedin-article", article.id()}, {"substack", newsletter.id()}}));
    EXPECT_EQ(result.idea.fields.value("mobileIdeaDraftRequests"), (QJsonArray{"A"}));

    // Answered requests keep their order; a list holding anything but text counts as empty.
    const struct {
        // With "B" already listed, "A" is added after it. With "B" and 7, the number voids the
        // list, so "B" is lost and "A" stands alone.
        QJsonArray before;
        QJsonArray after;
    } requests[] = {
        {{"B"}, {"B", "A"}},
        {{"B", 7}, {"A"}},
    };
    for (const auto& c : requests) {
        WorkspaceRecord asked = this->idea();
        asked.fields.insert("mobileIdeaDraftRequests", c.before);
        asked = workspace->withChanges([&] { return workspace->save(asked); });
        backEnd.answer({{"title", "Art"}, {"body", "X body"}});
        EXPECT_EQ(develop(asked, {"x-article"}, false, QString("A")).idea.fields.value("mobileIdeaDraftRequests"),
                  c.after);
    }
}

TEST_F(DevelopIdeaTest, AnIdeaEditedMeanwhileLeavesNothingBehind)
{
    const WorkspaceRecord idea = withImage(this->idea());
    const QStringList before = imageFiles();
    const qsizetype drafts = ofKind("draft").size();
    backEnd.answer({{"text", "One"}});
    backEnd.answer({{"text", "Two"}});
    backEnd.state->duringCall = [&] {
        // The call is recorded before the hook runs, so a count of 2 means the edit lands during
        // the X post, when the LinkedIn text is already written.
        if (backEnd.calls().size() == 2)
            workspace->withChanges([&] { workspace->save(stored(idea.id())); });
    };
    EXPECT_EQ(failure(idea, {"linkedin", "x"}), "The idea changed while the posts were being written.");
    EXPECT_EQ(ofKind("draft").size(), drafts);
    EXPECT_EQ(imageFiles(), before);

    // An agent without access stores nothing, image files included.
    workspace->set("mcpEnabled", false);
    backEnd.state->duringCall = {};
    backEnd.answer({{"text", "One"}});
    // The edit above made `idea` outdated. Without the stored copy, the run would be refused for
    // that and not for the missing agent access.
    const WorkspaceRecord current = stored(idea.id());
    EXPECT_EQ(test::errorOf([&] { develop(current, {"linkedin"}, false, std::nullopt, true); }),
              "Turn on agent access in Quillmere Settings.");
    EXPECT_EQ(imageFiles(), before);

    // The idea's save is refused after the drafts' image copies were written: the copies go too.
    backEnd.answer({{"text", "One"}});
    backEnd.answer({{"text", "Two"}});
    // Marks the idea as permanently deleted during writing, so saving the idea is what fails. This
    // run is not an agent's, so the access switched off above does not stop it first.
    backEnd.state->duringCall = [&] { workspace->set("libraryDeletedIDs", QJsonArray{idea.id()}); };
    EXPECT_EQ(failure(current, {"linkedin", "reddit"}),
              "This item was permanently deleted. Create a new draft or idea instead.");
    // The drafts are undone along with the idea's refused save, not just their image files.
    EXPECT_EQ(ofKind("draft").size(), drafts);
    EXPECT_EQ(imageFiles(), before);
}

// On a workspace whose records stay on disk, developing an idea reads the idea by its id: the
// drafts are written and the idea updated as on a read workspace, an idea changed meanwhile is
// still refused, and nothing reads every record.
TEST_F(DevelopIdeaTest, OnAWorkspaceLeftOnDiskTheIdeaIsReadByItsID)
{
    // An idea in another project and one in Trash lie beside the one being developed.
    const WorkspaceRecord other = put("project", {{"name", "Other"}});
    put("idea", {{"topic", "Topic"}, {"text", "Elsewhere"}, {"status", "draft"}}, other.id());
    WorkspaceRecord binned = idea("Binned");
    workspace->trashLibraryItem(binned);
    // Both ideas have the same text, so the result of developing one on the read workspace can
    // serve as the expected result for the other.
    const WorkspaceRecord twin = idea("Ship small things");
    const WorkspaceRecord developing = idea("Ship small things");
    const WorkspaceRecord edited = idea("Edited meanwhile");
    // What a read workspace makes of the same idea.
    const auto shape = [](const DevelopedIdea& developed) {
        QStringList made;
        for (const WorkspaceRecord& record : developed.records)
            made << record.kind + " " + record["platform"] + " " + record["format"] + " " + record["content"];
        return made << QStringList(developed.idea.fields.value("versions").toObject().keys()).join(",")
                    << developed.idea["status"];
    };
    backEnd.answer({{"text", "LinkedIn words"}});
    backEnd.answer({{"text", "X words"}});
    const QStringList expected = shape(develop(twin, {"x", "linkedin"}));

    // From here the records stay on disk. The ideas held above are plain values, so they can still
    // be passed in after the reopening.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    backEnd.answer({{"text", "LinkedIn words"}});
    backEnd.answer({{"text", "X words"}});
    const DevelopedIdea developed = develop(developing, {"x", "linkedin"});
    EXPECT_EQ(shape(developed), expected);
    QJsonObject versions;
    // Builds the expected links from the drafts themselves, which ties each platform to the id of
    // the draft made for it.
    for (const WorkspaceRecord& draft : developed.records) {
        EXPECT_EQ(workspace->storedRecord(draft.id()), draft);
        versions.insert(draft["platform"], draft.id());
    }
    EXPECT_EQ(developed.idea.fields.value("versions"), versions);
    EXPECT_EQ(workspace->storedRecord(developing.id()), developed.idea);

    // Another process edits the idea while the posts are written.
    backEnd.answer({{"text", "One"}});
    backEnd.state->duringCall = [&] {
        // A second workspace on the same folder does the saving, so the one under test is not told
        // of the change and has to find it in the store.
        const auto elsewhere = secondWorkspace();
        elsewhere->withChanges([&] { elsewhere->save(*elsewhere->storedRecord(edited.id())); });
    };
    EXPECT_EQ(failure(edited, {"linkedin"}), "The idea changed while the posts were being written.");
    // The refused run must not have linked a draft to the edited idea.
    EXPECT_FALSE(workspace->storedRecord(edited.id())->fields.contains("versions"));
    EXPECT_FALSE(workspace->recordsRead());
}
