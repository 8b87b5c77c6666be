// The X article panel of an X post, in the window: in the draft studio, what it shows for each way a
// post and its replies link articles (the post's own link, one article all replies link, several,
// a link that no longer resolves), the attach menu's entries, creating and opening, and in the
// drafts browser's preview of a queued post, only what needs no change.
#include "WorkspaceWindowFixture.h"

#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioIconLabel.h"
#include "editors/ui/DraftArticlePicker.h"

using namespace quillmere;
using editors::DraftArticlePicker;

namespace {

class PostArticlePanel : public WindowTest {
protected:
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    // An empty platform leaves the field out of the record altogether, which differs from storing
    // an empty value.
    WorkspaceRecord article(const QString& title, const QString& platform = QStringLiteral("x"))
    {
        QJsonObject fields{{"title", title}, {"body", "Long words."}, {"state", "draft"}};
        if (!platform.isEmpty())
            fields.insert(QStringLiteral("platform"), platform);
        return add(QStringLiteral("article"), fields);
    }
    // An X post of `format` whose parts are `posts`.
    WorkspaceRecord post(const QString& format, const QStringList& posts, const QString& articleID = {})
    {
        // The parts become one content string joined by the thread separator, and articleID is the
        // post's own link. Links made by replies sit in the text itself, as built by marker().
        return add(QStringLiteral("draft"), {{"title", "Small tools"}, {"platform", "x"}, {"format", format},
                                             {"content", posts.join(XThreadText::separator)}, {"xArticleID", articleID}});
    }
    // The article must have a reference id, as otherwise the marker is built around an empty one
    // and points to nothing.
    static QString marker(const WorkspaceRecord& article)
    {
        return XReplyArticle::prefix + article.referenceID().value_or(QString()) + QStringLiteral("]]");
    }
    // Looks the record up again in the workspace, because the copies held by a test don't follow
    // later changes such as a move to the Trash. An unknown id gives a default record.
    WorkspaceRecord stored(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records())
            if (record.id() == id)
                return record;
        return {};
    }
    // The panel of the post as the studio shows it.
    DraftArticlePicker* inStudio(const WorkspaceRecord& record)
    {
        // Events are settled before searching, so that the window has finished switching to the
        // record.
        window->open(record);
        test::settleEvents();
        DraftArticlePicker* panel = nullptr;
        // The window can hold more than one panel, for instance from a post opened earlier, so the
        // visible one is taken. If none is visible, the check below records a failure and null is
        // returned, which callers must test before using it.
        for (DraftArticlePicker* shown : window->findChildren<DraftArticlePicker*>())
            panel = shown->isVisible() ? shown : panel;
        EXPECT_NE(panel, nullptr);
        return panel;
    }

    // What the panel shows, as a writer reads it.
    struct Shown {
        // The expected values name just the fields a case needs, in the order declared here, as
        // designated initialisers require. A field left out is empty or false and so expects that
        // part to be hidden.
        QString attached;       // the attached article's button, empty when none
        bool attachedCaption = false;
        bool unavailable = false;
        QStringList replies;    // the "In reply · " rows
        QStringList entries;    // the attach menu's entries, empty when it is not offered
        QString chosen;         // the attach menu's shown value
        bool create = false;
        bool hint = false;
    };
    Shown shown(DraftArticlePicker& panel) const
    {
        // Visibility is judged relative to the panel, so a hidden ancestor of the panel makes no
        // difference. A null widget counts as hidden, which covers labels that the panel hasn't
        // created.
        const auto visible = [&panel](QWidget* widget) { return widget && widget->isVisibleTo(&panel); };
        Shown result;
        if (visible(panel.openButton()))
            result.attached = panel.openButton()->text();
        result.attachedCaption = visible(panel.findChild<QLabel*>(QStringLiteral("postArticle.attached")));
        result.unavailable = visible(panel.findChild<QLabel*>(QStringLiteral("postArticle.unavailable")));
        // Rows are read in child order, so the comparison covers their order as well as their
        // text.
        for (QAbstractButton* row : panel.findChildren<QAbstractButton*>(QStringLiteral("postArticle.reply")))
            if (visible(row))
                result.replies << row->text();
        // The menu is read only while its picker is visible, so empty entries mean that no menu is
        // offered, even if the hidden menu still holds choices.
        if (StudioChoicePicker* picker = panel.picker(); visible(picker)) {
            for (QAction* action : panel.menu()->choices()->actions())
                result.entries << action->text();
            result.chosen = panel.menu()->value();
        }
        result.create = visible(panel.createButton());
        result.hint = visible(panel.findChild<QLabel*>(QStringLiteral("xArticle.hint")));
        return result;
    }
};

} // namespace

TEST_F(PostArticlePanel, TheStudioPanelFollowsHowThePostAndItsRepliesLinkArticles)
{
    const WorkspaceRecord harbour = article(QStringLiteral("The harbour"));
    const WorkspaceRecord bare = article(QStringLiteral("No platform yet"), QString());
    const WorkspaceRecord trashed = article(QStringLiteral("Old piece"));
    // Linked while it was there, then moved to the Trash.
    const WorkspaceRecord stale = post("post", {"Words."}, trashed.id());
    ws->trashLibraryItem(stored(trashed.id()));
    // An article of another project with a platform that would otherwise fit. It appears in none
    // of the expected menus, so it guards the limit to the post's own project.
    WorkspaceRecord foreign = WorkspaceRecord::newRecord(QStringLiteral("article"), QStringLiteral("other-project"), ws->now());
    foreign.fields.insert(QStringLiteral("title"), QStringLiteral("Other project"));
    foreign.fields.insert(QStringLiteral("platform"), QStringLiteral("x"));
    ws->withChanges([&] { ws->put(foreign); });
    // After "None" come this project's articles, newest first. The article in the Trash and the
    // foreign one are left out.
    const QStringList entries{"None", "No platform yet", "The harbour"};

    struct Case {
        const char* what;
        WorkspaceRecord post;
        Shown expected;
    };
    // The posts are created up front and share one workspace. For the article in the Trash, mid(1)
    // drops "None" from the usual entries and the unavailable one goes in ahead of the rest,
    // giving None, Unavailable article, No platform yet, The harbour. When all replies link one
    // article, it shows as attached and no menu is offered; with two, each gets a row and the menu
    // stays.
    const QList<Case> cases{
        {"the post's own link", post("post", {"Words."}, harbour.id()),
         {.attached = "The harbour", .attachedCaption = true, .entries = entries, .chosen = "The harbour"}},
        {"a link to an article in the Trash", stored(stale.id()),
         {.unavailable = true, .entries = QStringList{"None", "Unavailable article"} + entries.mid(1),
          .chosen = "Unavailable article", .create = true}},
        {"replies that link one article", post("thread", {"Opening.", "More " + marker(harbour), "Again " + marker(harbour)}),
         {.attached = "The harbour", .attachedCaption = true}},
        {"replies that link two articles", post("thread", {"Opening.", "One " + marker(harbour), "Two " + marker(bare)}),
         // In the order of the workspace's records, the newest first.
         {.replies = {"In reply · No platform yet", "In reply · The harbour"}, .entries = entries, .chosen = "None"}},
        {"a link and a reply to another", post("thread", {"Opening.", "One " + marker(bare)}, harbour.id()),
         {.attached = "The harbour", .attachedCaption = true, .replies = {"In reply · No platform yet"},
          .entries = entries, .chosen = "The harbour"}},
        {"no link", post("post", {"Words."}), {.entries = entries, .chosen = "None", .create = true}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Every case opens in the same window, so the panel must also drop what the previous post
        // showed.
        DraftArticlePicker* panel = inStudio(entry.post);
        ASSERT_NE(panel, nullptr);
        const Shown seen = shown(*panel);
        // Comparing field by field lets a failure name the part that differs, while the trace
        // names the case.
        EXPECT_EQ(seen.attached, entry.expected.attached);
        EXPECT_EQ(seen.attachedCaption, entry.expected.attachedCaption);
        EXPECT_EQ(seen.unavailable, entry.expected.unavailable);
        EXPECT_EQ(seen.replies, entry.expected.replies);
        EXPECT_EQ(seen.entries, entry.expected.entries);
        EXPECT_EQ(seen.chosen, entry.expected.chosen);
        EXPECT_EQ(seen.create, entry.expected.create);
        EXPECT_EQ(seen.hint, entry.expected.hint);
        if (QLatin1String(entry.what) == QLatin1String("replies that link two articles"))
            window->grab().save(test::outputFolder(QStringLiteral("publishing")) + QStringLiteral("/article-panel-replies.png"));
    }
}

TEST_F(PostArticlePanel, WithoutArticlesThePanelOffersToCreateOneOrSaysHow)
{
    // A post with words: "Create linked article" makes one from the post and opens it.
    DraftArticlePicker* panel = inStudio(post("post", {"Small tools win."}));
    ASSERT_NE(panel, nullptr);
    Shown seen = shown(*panel);
    EXPECT_TRUE(seen.create);
    EXPECT_FALSE(seen.hint);
    EXPECT_TRUE(seen.entries.isEmpty()) << "no menu without articles";
    window->grab().save(test::outputFolder(QStringLiteral("publishing")) + QStringLiteral("/article-panel-create.png"));
    QAbstractButton* create = panel->createButton();
    // Reaching the button with Tab and pressing Space also proves that it works without a mouse.
    ASSERT_TRUE(test::tabTo(create));
    ASSERT_TRUE(test::pressKey(create, Qt::Key_Space));
    test::settleEvents();
    // The message is evaluated only when the check fails, so the empty error isn't dereferenced on
    // success.
    EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
    QList<WorkspaceRecord> articles;
    for (const WorkspaceRecord& record : ws->records())
        if (record.kind == QLatin1String("article"))
            articles << record;
    // The workspace held no article before, so the single one found must come from the button, and
    // its body must be the post's text.
    ASSERT_EQ(articles.size(), 1);
    EXPECT_EQ(articles.first()["body"], "Small tools win.");
    auto* editor = window->findChild<QLineEdit*>(QStringLiteral("longform.title"));
    EXPECT_TRUE(editor && editor->isVisible()) << "the new article opens";

}

TEST_F(PostArticlePanel, APostWithoutWordsOrAReplyGetsTheHintWhenTheProjectHasNoArticle)
{
    // This post does have words, so it is the reply format that takes the create button away. With
    // no article in the project there is nothing to attach either, which leaves the hint.
    DraftArticlePicker* panel = inStudio(add(QStringLiteral("draft"),
                                             {{"platform", "x"}, {"format", "reply"}, {"content", "Agreed."},
                                              {"replyTo", QJsonObject{{"url", "https://x.com/a/status/1"}, {"text", "Hot take."}}}}));
    ASSERT_NE(panel, nullptr);
    const Shown seen = shown(*panel);
    EXPECT_FALSE(seen.create);
    EXPECT_TRUE(seen.hint);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("xArticle.hint"))->text(),
              QStringLiteral("Create an X article in this project to attach it here."));
}

TEST_F(PostArticlePanel, TheAttachMenuLinksByClickAndTheTitleButtonOpensTheArticle)
{
    const WorkspaceRecord harbour = article(QStringLiteral("The harbour"));
    DraftArticlePicker* panel = inStudio(post("post", {"Words."}));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::clickMenuItem(panel->menu(), QStringLiteral("The harbour")));
    test::settleEvents();
    // The same panel pointer is read again after the choice, so attaching has to update the panel
    // in place. The create button, offered while nothing was linked, must now be gone.
    const Shown seen = shown(*panel);
    EXPECT_EQ(seen.attached, "The harbour");
    EXPECT_TRUE(seen.attachedCaption);
    EXPECT_FALSE(seen.create);
    QAbstractButton* open = panel->openButton();
    ASSERT_TRUE(test::clickOn(open));
    test::settleEvents();
    // The article editor is found by its title field, whose text shows that the attached article
    // was opened and not just any editor.
    auto* title = window->findChild<QLineEdit*>(QStringLiteral("longform.title"));
    ASSERT_TRUE(title && title->isVisible());
    EXPECT_EQ(title->text(), "The harbour");
}
