// The X article box under the article's editor, driven in the window: review, the question with the
// account, the two requests to a fake X on 127.0.0.1, the published link, an answer X never
// confirmed (the warning, then the publishing history's release), and the refusals: no account,
// a plan that went stale, a failed save. Also which article states show which controls.
#include "support/QtWaits.h"
#include "WorkspaceWindowFixture.h"

#include "accounts/AccountSession.h"
#include "accounts/ManagedSocialAccount.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLinks.h"
#include "editors/ui/LongFormEditorPage.h"
#include "publishing/ui/PublishingHistoryPage.h"
#include "publishing/ui/XArticlePublishControls.h"
#include "support/fakes/FakeXService.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

using namespace quillmere;
using publishing::XArticlePublishControls;

namespace {

// Fixture for the tests below: they drive the box by clicking and typing in a real window, then
// compare three views of the outcome: what is visible, what the fake recorded, and what the
// workspace holds after a reload.
class XArticleBox : public WindowTest {
protected:
    XArticleBox()
    {
        // Set in the constructor body because the endpoints need the address of the
        // `test::FakeXService` member, and members are built before the body runs.
        services = test::fakeServices(std::make_shared<test::FakeJobClock>(), test::FakeSocialService::endpointsOf({&x}));
    }
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    void connectX()
    {
        ManagedSocialAccount account = test::fakeXAccount();
        account.username = QStringLiteral("harbourwriter");
        // The expiry is in milliseconds, 86,400,000 ahead of now, so the session stays valid
        // throughout a test. The product is computed as `int`, which holds up to 2,147,483,647; 25
        // days written the same way would already overflow.
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        // Awaited so the account is in the secrets store before a review looks for it. One test
        // calls this between two reviews of the same box, so it must also work with the window
        // already open.
        test::await(social_account_keychain::writeItem(services->secrets(), QStringLiteral("x"), account.toJson()));
    }
    // An X article saved as the writer saves one; `mirror` holds the fields only publishing
    // writes, stored as it stores them.
    WorkspaceRecord article(QJsonObject mirror = {})
    {
        // Starts as a plain draft. `insert` below replaces a key that already exists, so a mirror
        // of `{"state", "published"}` overrides "draft", while title, body and platform stay
        // unless the mirror names them.
        WorkspaceRecord saved = add(QStringLiteral("article"), {{"title", "The harbour"},
                                                                {"body", "# Harbour\n\nThe **pier** reopened."},
                                                                {"platform", "x"},
                                                                {"state", "draft"}});
        if (mirror.isEmpty())
            return saved;
        for (auto it = mirror.begin(); it != mirror.end(); ++it)
            saved.fields.insert(it.key(), it.value());
        // Returns what `put` hands back rather than the local copy, so callers open the record as
        // the workspace took it.
        return ws->withChanges([&] { return ws->put(saved); });
    }
    // Opens the article in the window (or straight in its editor, where the window shows a
    // published piece elsewhere); its publishing box.
    XArticlePublishControls* open(const WorkspaceRecord& record, bool inEditor = false)
    {
        if (inEditor)
            window->showRoute(editors::RecordRoute{record});
        else
            window->open(record);
        test::settleEvents();
        XArticlePublishControls* box = nullptr;
        // `findChildren` also finds boxes that are hidden, so visibility decides; with several on
        // screen the last one found wins. With none the result is null and the failure here is not
        // fatal, which is why callers assert on the pointer before using it.
        for (XArticlePublishControls* shown : window->findChildren<XArticlePublishControls*>())
            box = shown->isVisible() ? shown : box;
        EXPECT_NE(box, nullptr) << "no box on screen";
        return box;
    }
    QAbstractButton* button(XArticlePublishControls& box, const char* name) const
    {
        return box.findChild<QAbstractButton*>(QLatin1String(name));
    }
    bool shows(XArticlePublishControls& box, const char* name) const
    {
        auto* widget = box.findChild<QWidget*>(QLatin1String(name));
        // Visibility is judged relative to the window, so a hidden parent counts as hidden too. A
        // widget that does not exist also gives false.
        return widget && widget->isVisibleTo(window.get());
    }
    void press(XArticlePublishControls& box, const char* name)
    {
        QAbstractButton* target = button(box, name);
        // A failed `ASSERT` leaves only this helper, not the test that called it, so the caller
        // carries on with its next line. The checks here make sure a click goes only to a button
        // the writer could really press.
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(target->isVisibleTo(window.get()) && target->isEnabled()) << name;
        ASSERT_TRUE(test::clickOn(target));
    }
    QString errorLine(XArticlePublishControls& box) const
    {
        auto* line = box.findChild<QLabel*>(QStringLiteral("article.publishError"));
        // Empty means that no error is visible: the label is missing, hidden or has no text. A
        // leftover text in a hidden label is therefore not reported.
        return line && line->isVisibleTo(window.get()) ? line->text() : QString();
    }
    // Reviews and waits for the question (or an error).
    void review(XArticlePublishControls& box)
    {
        press(box, "article.reviewPublish");
        // Pumps events until the review ends, for at most 10 seconds; the settling afterwards lets
        // queued widget updates land before the caller looks at the box.
        QTRY_VERIFY_WITH_TIMEOUT(!box.isBusy(), 10000);
        test::settleEvents();
    }
    int sent(const QString& path) const
    {
        int count = 0;
        // Each comparison adds 1 or 0, so only POSTs to exactly this path count. Tests that expect
        // no traffic at all look at the whole request list instead.
        for (const test::RecordedRequest& request : x.requests())
            count += request.method == "POST" && request.path == path;
        return count;
    }
    WorkspaceRecord stored(const QString& id) const
    {
        // Reloads first, so the answer reflects what was stored and not what was already in
        // memory. An unknown id gives a default record.
        ws->reload();
        for (const WorkspaceRecord& record : ws->records())
            if (record.id() == id)
                return record;
        return {};
    }
    // Pictures the window, which still fits 1280×720 with the box in every state.
    void picture(const QString& name)
    {
        test::settleEvents();
        // Not fatal, so a window forced to grow by its contents still gets its picture saved,
        // showing what grew.
        EXPECT_EQ(window->size(), QSize(1280, 720)) << name.toStdString();
        window->grab().save(test::outputFolder(QStringLiteral("publishing")) + QLatin1Char('/') + name);
    }

    test::FakeXService x;
};

const QString draftPath = QStringLiteral("/2/articles/draft");
// Contains the fake's draft id, so counting this path also proves that the second request names
// that draft.
const QString publishPath = QStringLiteral("/2/articles/%1/publish").arg(test::FakeXService::articleDraftID);

} // namespace

TEST_F(XArticleBox, ReviewAsksOnceThenPublishesAndTheBoxLinksThePublishedArticle)
{
    connectX();
    x.answerArticleDraft();
    x.answerArticlePublish();
    const WorkspaceRecord item = article();
    XArticlePublishControls* box = open(item);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(shows(*box, "article.reviewPublish"));
    EXPECT_FALSE(shows(*box, "article.progress"));
    EXPECT_FALSE(shows(*box, "article.link"));
    EXPECT_FALSE(shows(*box, "article.confirm"));

    // The writer's last words are saved before the review reads the article.
    auto* body = window->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(test::typeInto(body, " Boats came back."));
    review(*box);
    ASSERT_TRUE(box->reviewed().has_value()) << errorLine(*box).toStdString();
    // `item` was created without these words, so finding them in the plan shows that the review
    // read the article after the editor had saved it.
    EXPECT_TRUE(box->reviewed()->body.endsWith("Boats came back."));
    auto* question = box->findChild<QLabel*>(QStringLiteral("article.question"));
    // Title and account both come from the setup: "harbourwriter" is stored without the @, and the
    // question adds it.
    EXPECT_EQ(question->text(), QStringLiteral("Publish “The harbour” publicly as @harbourwriter?"));
    EXPECT_TRUE(shows(*box, "article.confirm"));
    EXPECT_EQ(x.requests().size(), 0u) << "the review sends nothing";
    picture(QStringLiteral("article-review.png"));

    // "Publish article now" from the keyboard: X gets its two requests, once.
    QAbstractButton* publish = button(*box, "article.publish");
    // The body keeps Tab for typing: passing through it, a writer goes on with Ctrl+Tab.
    for (int press = 0; press < 200 && QApplication::focusWidget() != publish; ++press) {
        // Tab would be typed into the body as text and focus would never leave it. The loop gives
        // up after 200 presses, so a broken focus order ends in the assertion below instead of
        // hanging.
        const bool inBody = QApplication::focusWidget() == body;
        ASSERT_TRUE(test::pressKey(publish, Qt::Key_Tab, inBody ? Qt::ControlModifier : Qt::NoModifier));
    }
    ASSERT_EQ(QApplication::focusWidget(), publish) << "Tab never reached Publish";
    ASSERT_TRUE(test::pressKey(publish, Qt::Key_Space));
    QTRY_VERIFY_WITH_TIMEOUT(!box->isBusy(), 10000);
    test::settleEvents();
    // Exact counts, so a request that was repeated would show up as 2 and fail.
    EXPECT_EQ(sent(draftPath), 1);
    EXPECT_EQ(sent(publishPath), 1);
    const WorkspaceRecord after = stored(item.id());
    EXPECT_EQ(after["state"], "published");
    EXPECT_FALSE(shows(*box, "article.reviewPublish"));
    EXPECT_FALSE(shows(*box, "article.confirm"));
    EXPECT_EQ(errorLine(*box), QString());

    // The link opens the published article.
    ASSERT_TRUE(shows(*box, "article.link"));
    auto* link = box->findChild<StudioExternalLink*>(QStringLiteral("article.link"));
    EXPECT_EQ(link->text(), QStringLiteral("View published article"));
    QList<QUrl> opened;
    StudioLinks::setOpenerForTesting([&opened](const QUrl& url) { opened << url; });
    // The replacement opener holds a reference to the local `opened`. The guard is declared after
    // the list, so it resets the opener before the list is destroyed, even when an assertion
    // leaves the test early.
    const auto restore = qScopeGuard([] { StudioLinks::setOpenerForTesting({}); });
    ASSERT_TRUE(test::clickOn(link));
    // Comparing whole lists proves that one click opens one address, and that it is the one
    // publishing stored in the article.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(after["articleURL"])});
    picture(QStringLiteral("article-published.png"));
}

// Three stages on one box: a review without an account, a plan overtaken by an edit, and a
// cancelled plan. The fake gets no prepared answers because no stage may send anything.
TEST_F(XArticleBox, WithoutAnAccountOrWithAStalePlanTheErrorLineSaysSoAndNothingGoesOut)
{
    const WorkspaceRecord item = article();
    XArticlePublishControls* box = open(item);
    ASSERT_NE(box, nullptr);
    review(*box);
    EXPECT_EQ(errorLine(*box), accounts::connectFirstSentence(SocialPlatform::x));
    EXPECT_FALSE(box->reviewed().has_value());
    // The button must stay usable after the refusal, since the next stage connects an account and
    // reviews again in the same box.
    EXPECT_TRUE(button(*box, "article.reviewPublish")->isEnabled());

    // Reviewed, then edited and saved: the publisher refuses the plan and stores nothing.
    connectX();
    review(*box);
    ASSERT_TRUE(box->reviewed().has_value()) << errorLine(*box).toStdString();
    EXPECT_EQ(errorLine(*box), QString()) << "a new review clears the old error";
    auto* title = window->findChild<QLineEdit*>(QStringLiteral("longform.title"));
    ASSERT_TRUE(test::typeInto(title, " at dawn"));
    ASSERT_TRUE(test::pressKey(title, Qt::Key_Return));
    test::settleEvents();
    // The stale case depends on this save: the plan was made for "The harbour", and the stored
    // title now differs from it.
    ASSERT_EQ(stored(item.id())["title"], "The harbour at dawn");
    press(*box, "article.publish");
    QTRY_VERIFY_WITH_TIMEOUT(!box->isBusy(), 10000);
    test::settleEvents();
    EXPECT_EQ(errorLine(*box), QStringLiteral("The article or X account changed. Review it again before publishing."));
    EXPECT_TRUE(x.requests().empty());
    // The refusal lives only in the box's error line. The article keeps its state and an empty
    // error field, and no publication record is created, so there is nothing to release in the
    // history.
    EXPECT_EQ(stored(item.id())["state"], "draft");
    EXPECT_EQ(stored(item.id())["articlePublicationError"], "");
    for (const WorkspaceRecord& record : ws->records())
        EXPECT_NE(record.kind, QStringLiteral("publication"));
    picture(QStringLiteral("article-stale.png"));

    // Cancel drops a fresh plan.
    review(*box);
    ASSERT_TRUE(box->reviewed().has_value());
    press(*box, "article.cancel");
    EXPECT_FALSE(box->reviewed().has_value());
    EXPECT_FALSE(shows(*box, "article.confirm"));
}

TEST_F(XArticleBox, AnUnconfirmedPublishWarnsAndOnlyTheHistoryReleasesIt)
{
    connectX();
    x.answerArticleDraft();
    // The draft request succeeds and only the publish request fails with status 500. At that point
    // X may or may not have published, so the article must become "uncertain" instead of returning
    // to "draft".
    x.answerArticlePublish(QStringLiteral("articles-402.json"), 500);
    const WorkspaceRecord item = article();
    XArticlePublishControls* box = open(item);
    ASSERT_NE(box, nullptr);
    review(*box);
    ASSERT_TRUE(box->reviewed().has_value()) << errorLine(*box).toStdString();
    press(*box, "article.publish");
    QTRY_VERIFY_WITH_TIMEOUT(!box->isBusy(), 10000);
    test::settleEvents();
    EXPECT_EQ(stored(item.id())["state"], "uncertain");
    EXPECT_EQ(errorLine(*box), QStringLiteral("The social service returned HTTP 500."));
    EXPECT_TRUE(shows(*box, "article.uncertain"));
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("article.uncertain"))->text(),
              QStringLiteral("X hasn’t confirmed the result. Check your X Articles before allowing another attempt in "
                             "Publishing history."));
    EXPECT_FALSE(shows(*box, "article.reviewPublish")) << "nothing retries an unconfirmed attempt from here";
    picture(QStringLiteral("article-uncertain.png"));

    // The writer checks X, then allows another attempt in the publishing history.
    window->showRoute(publishing::PublishingHistoryRoute{});
    test::settleEvents();
    auto* history = window->findChild<publishing::PublishingHistoryPage*>();
    ASSERT_NE(history, nullptr);
    QAbstractButton* retry = history->findChild<QAbstractButton*>(QStringLiteral("history.allowRetry"));
    ASSERT_NE(retry, nullptr);
    QString asked;
    // Armed before the click, because the click is what brings up the question that has to be
    // answered.
    test::answerNextMessageBoxWithKeys(window.get(), QStringLiteral("Allow another attempt"), &asked);
    ASSERT_TRUE(test::clickOn(retry));
    // Polls until the release is stored; each attempt goes through `stored`, which reloads the
    // workspace.
    QTRY_COMPARE(stored(item.id())["state"], QStringLiteral("draft"));
    QAbstractButton* close = history->findChild<QAbstractButton*>(QStringLiteral("route.close"));
    ASSERT_TRUE(test::clickOn(close));
    test::settleEvents();

    // Opened from a fresh read, since `item` still holds the fields from before the attempt, and
    // looked up again because the window has changed route since the old pointer was taken.
    box = open(stored(item.id()));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(shows(*box, "article.reviewPublish"));
    EXPECT_FALSE(shows(*box, "article.uncertain"));
    EXPECT_EQ(errorLine(*box), QStringLiteral("The author checked the platform and allowed another attempt."));
}

TEST_F(XArticleBox, EachArticleStateShowsItsOwnControlsAndOnlyAnXLinkIsOffered)
{
    // One row of the table: the fields laid over a draft, then whether each of the four controls
    // should be visible. `what` names the row in failure messages.
    struct Case {
        const char* what;
        QJsonObject fields;
        bool review;
        bool progress;
        bool warning;
        bool link;
    };
    const QString good = QStringLiteral("https://x.com/i/web/status/1850000000000000777");
    // No row expects more than one control. A waiting phone request leaves the state at "draft",
    // so review is still offered. A published article gets its link only for https on exactly
    // x.com: http, another host and mobile.x.com each leave all four hidden.
    const QList<Case> cases{
        {"a draft", {}, true, false, false, false},
        {"a draft waiting for the phone", {{"articlePublishRequest", "2026-03-01T10:00:00.000Z"}}, true, false, false, false},
        {"publishing", {{"state", "publishing"}}, false, true, false, false},
        {"uncertain", {{"state", "uncertain"}}, false, false, true, false},
        {"published", {{"state", "published"}, {"articleURL", good}}, false, false, false, true},
        {"published over http", {{"state", "published"}, {"articleURL", "http://x.com/i/web/status/1"}}, false, false, false, false},
        {"published on another host", {{"state", "published"}, {"articleURL", "https://example.com/i/web/status/1"}}, false, false, false, false},
        {"published on a subdomain", {{"state", "published"}, {"articleURL", "https://mobile.x.com/i/web/status/1"}}, false, false, false, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        XArticlePublishControls* box = open(article(entry.fields), true);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(shows(*box, "article.reviewPublish"), entry.review);
        EXPECT_EQ(shows(*box, "article.progress"), entry.progress);
        EXPECT_EQ(shows(*box, "article.uncertain"), entry.warning);
        EXPECT_EQ(shows(*box, "article.link"), entry.link);
        // Chosen by the row's label, so rewording "publishing" in the table would drop the
        // picture. The `QString` wrapper makes this compare text; two `const char*` would compare
        // addresses.
        if (QString(entry.what) == "publishing")
            picture(QStringLiteral("article-publishing.png"));
        // Closes this article's editor before the next row, so that `open` does not meet two
        // visible boxes.
        window->closeRoute();
        test::settleEvents();
    }
}

TEST_F(XArticleBox, AFailedSaveStopsTheReviewWithoutAWordOfItsOwn)
{
    connectX();
    const WorkspaceRecord item = article();
    XArticlePublishControls* box = open(item);
    ASSERT_NE(box, nullptr);
    // The article went to the Trash meanwhile: the editor cannot store its words and says why.
    WorkspaceRecord trashed = stored(item.id());
    // Trashed through the workspace and not through the window, so the editor stays open on an
    // article it can no longer save.
    ws->trashLibraryItem(trashed);
    test::settleEvents();
    auto* body = window->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    ASSERT_TRUE(test::typeInto(body, "More."));
    press(*box, "article.reviewPublish");
    // Checked straight after the click, without waiting: the failed save must stop the review
    // before it makes the box busy.
    EXPECT_FALSE(box->isBusy());
    test::settleEvents();
    EXPECT_FALSE(box->reviewed().has_value());
    // The editor already reports the failed save, so a second message in the box would repeat it.
    EXPECT_EQ(errorLine(*box), QString());
    EXPECT_TRUE(x.requests().empty());
}

