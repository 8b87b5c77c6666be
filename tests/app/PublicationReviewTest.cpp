// The publication review as a writer uses it in the window: a draft opened in the studio, "Post
// now…", the plan on the page, the post sent to a fake X on 127.0.0.1, and what the page says when
// the post fails or may have gone out. Also the fields Instagram and Reddit drafts ask for.
#include "support/QtWaits.h"
#include "WorkspaceWindowFixture.h"

#include "accounts/ManagedSocialAccount.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/StudioXPostEditor.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "editors/ui/DraftPostText.h"
#include "editors/ui/DraftStudioPage.h"
#include "design/theme/StudioAppearance.h"
#include "publishing/ui/PublicationReviewPage.h"
#include "editors/ui/DraftStudioPage.h"
#include "publishing/ui/ReviewParts.h"
#include "publishing/ui/ReviewPlanCard.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLabeledChoice.h"
#include "publishing/PublishingQueue.h"
#include "publishing/XPostArticleLinks.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/ui/ReviewPlatformFields.h"
#include "scheduling/ScheduleRoutes.h"
#include "settings/ui/SettingsPage.h"
#include "settings/ui/SettingsSections.h"
#include "support/TestImages.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/FakeXService.h"
#include "platform/preferences/RecoveryCopies.h"

#include <QClipboard>
#include <QFocusFrame>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressBar>
#include <QTextEdit>
#include <QTimer>
#include <QUrlQuery>

using namespace quillmere;
using publishing::PublicationReviewPage;

namespace {

// Posts drafts through the window's own controls and checks both what the review page shows and
// what the TLS fakes of X, Instagram and TikTok were sent. The helpers put accounts and a bucket
// in the keyring and drafts in the workspace; a test sets the fakes' answers, opens the page,
// waits for a plan or a message, then presses on. The page reads accounts and buckets after it
// opens, so they are saved before that. One fake job clock is shared by the services and the
// tests, which is how a test gets past the pause between two posts on one account.
class PublicationReview : public WindowTest {
protected:
    // The fakes and the clock are declared at the end of the class but are built before this body
    // runs, so their endpoints and certificates can be used here. googletest runs the constructor
    // before SetUp, so the services already point at the fakes by the time SetUp runs.
    PublicationReview()
    {
        // The services get the same clock object the fixture keeps, so jobClock->advance() in a
        // test moves the time their publishing lane waits on. A clock made here and not kept would
        // leave a second post on the account waiting.
        services = test::fakeServices(jobClock, test::FakeSocialService::endpointsOf({&x, &instagram, &tiktok}));
        // The fakes answer over TLS, as the services do.
        services->http().trustAlso(x.authority() + instagram.authority() + tiktok.authority());
    }
    // One fixed size for each test: the fit and wrap checks measure real geometry, the saved
    // pictures stay comparable, and the thread test checks that the window still has exactly this
    // size after posting.
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    // An X account connected with the writer's own app, good for a day.
    void connectX()
    {
        // The ready-made account's expiry is replaced with one counted from now, so the token is
        // still good whenever the test runs. One day in milliseconds is 86,400,000, which fits an
        // int; connectInstagram needs 64 bits for its longer spans.
        ManagedSocialAccount account = test::fakeXAccount();
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        // Waits for the keyring write to finish. A review of an X draft begins as its page opens,
        // and one that finds no X account is refused, as
        // ARefusedXReviewLeavesTheSentenceAndCloseOnly shows.
        test::await(social_account_keychain::writeItem(services->secrets(), QStringLiteral("x"), account.toJson()));
    }
    // Saves a draft with a title, content and platform and no format. Tests that need a format, a
    // picture or a linked article insert the field in the returned copy and save that again, going
    // on with the record the second save returns.
    WorkspaceRecord draft(const QString& platform, const QString& content)
    {
        return add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Small tools")},
                                             {QStringLiteral("content"), content},
                                             {QStringLiteral("platform"), platform}});
    }
    // Opens the draft in the studio and presses "Post now…"; the review page it opens.
    PublicationReviewPage* postNow(const WorkspaceRecord& record)
    {
        // Null when the press fails or no page opened, so callers assert on it first. The page
        // belongs to the window and is returned as soon as it is found: its review may still be
        // running, and a page that asks for fields has not begun one.
        return pressPostNow(record) ? window->findChild<PublicationReviewPage*>() : nullptr;
    }
    // Writes `words` in a new quick X post and presses "Review on X"; the review page, reviewed.
    PublicationReviewPage* reviewQuickX(const QString& words)
    {
        // Returns the page only after its review has ended in a plan or a message, or after ten
        // seconds. A fatal googletest assertion can't be used in a function that returns a value,
        // so failures are recorded with ADD_FAILURE and EXPECT, and callers still have to check
        // for null.
        click(QStringLiteral("quickX.open"));
        test::settleEvents();
        auto* text = find<QPlainTextEdit>(QStringLiteral("quickX.text"));
        if (!text)
            return nullptr;
        // The words are typed with keys after a click, not set on the field, so they pass through
        // the same input handling as a writer's.
        if (!test::clickOn(text) || !test::typeText(text, words)) {
            ADD_FAILURE() << "the quick post takes no words";
            return nullptr;
        }
        click(QStringLiteral("quickX.review"));
        test::settleEvents();
        auto* review = window->findChild<PublicationReviewPage*>();
        EXPECT_NE(review, nullptr) << "Review on X opens the review";
        if (review) {
            // Either outcome ends the wait, so a refused review doesn't cost the full ten seconds.
            // The caller tells the two apart by looking at message().
            EXPECT_TRUE(QTest::qWaitFor([review] { return review->plan() || review->message(); }, 10000));
        }
        return review;
    }
    QAbstractButton* button(const char* name) const
    {
        // Searches the whole window, not just the review page, and returns null for an unknown
        // name without recording a failure; named() is the one that records it.
        return window->findChild<QAbstractButton*>(QLatin1String(name));
    }
    QStringList shownTexts(const QWidget& under) const
    {
        // Collects labels first and the wrapping texts after them, so the list doesn't follow the
        // order on the page. Use it to ask whether a text is shown, not where. Hidden and empty
        // labels are left out, which lets tests prove that something is not on the page.
        QStringList texts;
        for (QLabel* label : under.findChildren<QLabel*>())
            if (label->isVisibleTo(window.get()) && !label->text().isEmpty())
                texts << label->text();
        // Posts and addresses, which wrap inside a long link too.
        for (publishing::ReviewText* text : under.findChildren<publishing::ReviewText*>())
            if (text->isVisibleTo(window.get()))
                texts << text->text();
        return texts;
    }
    // The creator's answer builds the TikTok fields; the window shows them once it next runs.
    void waitForTikTokFields(PublicationReviewPage& review)
    {
        // Two waits because there are two steps: the creator's answer arrives, and the panel built
        // from it becomes visible when events next run. fields() is null on a page that asks for
        // nothing, such as an X review, so call this only for a TikTok draft.
        QTRY_VERIFY_WITH_TIMEOUT(review.fields()->creator().has_value(), 10000);
        QWidget* panel = review.findChild<QWidget*>(QStringLiteral("review.tiktok"));
        ASSERT_NE(panel, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisibleTo(window.get()), 5000);
    }
    void picture(const QString& name)
    {
        // Pending layout and paint events run first, so the picture shows the settled page. The
        // pictures are for people to look at; no test compares them.
        test::settleEvents();
        window->grab().save(test::outputFolder(QStringLiteral("publishing")) + QLatin1Char('/') + name);
    }
    // No visible control of the page reaches past the page's right edge or overlaps another one.
    void expectFits(const QWidget& page)
    {
        // Boxes are taken in the page's own coordinates and each is compared with those already
        // kept, so each pair is checked once. Touching is allowed: a button 100 wide at x 0 covers
        // 0 to 99 and doesn't intersect one that starts at 100. Only buttons and line edits count;
        // labels and multi-line fields are not measured.
        const QRect area = page.rect();
        QList<std::pair<QRect, QWidget*>> shown;
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            // Hidden controls are skipped because they may share a place with the ones shown in
            // their stead, as the address field and the bucket choice do.
            if (!widget->isVisibleTo(window.get())
                || !(qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)))
                continue;
            const QRect box(widget->mapTo(&page, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(area.contains(box)) << widget->objectName().toStdString();
            for (const auto& [other, otherWidget] : shown)
                EXPECT_FALSE(other.intersects(box))
                    << widget->objectName().toStdString() << " over " << otherWidget->objectName().toStdString();
            shown << std::pair{box, widget};
        }
    }
    // Presses the primary button for a second post on the same X account: it goes out only after
    // the account's spacing since the first. The lane waits on the services' job clock, which the
    // test moves on, and the workspace keeps the same pause on the computer's clock for other
    // processes, which the test lets pass.
    void postAgainAfterTheSpacing()
    {
        // Taken before the press, so the wait below sees the sleep this post causes and not one
        // that was already there.
        const int sleeping = jobClock->sleeping();
        click(QStringLiteral("review.primary"));
        // The lane must be asleep before the clock is moved; moved earlier, the step could be over
        // before the pause begins. The count of one below means the helper suits a test with
        // exactly one earlier post, refused, dropped or published.
        QTRY_VERIFY_WITH_TIMEOUT(jobClock->sleeping() > sleeping, 10000);
        EXPECT_EQ(postsSent(), 1) << "nothing goes out before the spacing";
        // Read from the queue's own default pace, so the test follows a change to the spacing. The
        // same span is waited twice over: in real time for the pause kept in the workspace, then
        // at once on the fake clock for the lane.
        const std::chrono::milliseconds spacing = publishing::PublishingQueue::Pace{}.spacing;
        QTest::qWait(int(spacing.count()));
        jobClock->advance(spacing);
    }
    qsizetype postsSent() const
    {
        // Counts requests that reached the fake, whatever became of them: a post answered with 400
        // and one whose connection was dropped each count as one. The comparison gives 0 or 1,
        // which is added directly.
        qsizetype count = 0;
        for (const auto& request : x.requests())
            count += request.method == "POST" && request.path == "/2/tweets";
        return count;
    }
    // Answers the next message box with the keys a writer would press: Tab until the button named
    // `choice` has the focus, then Return.
    void answerNextMessageBox(const QString& choice, QString* asked)
    {
        // Call this before the click that opens the box. `asked` receives the words of the box, so
        // the string it points to has to live until the box has been answered.
        test::answerNextMessageBoxWithKeys(window.get(), choice, asked);
    }

    // A connected account of `platform` made through Quillmere's own app, good for a day.
    void connectManaged(const QString& platform, const QString& name)
    {
        // The account differs from connectInstagram's in that ownApp is set to false here, where
        // that one leaves it unset. The platform name is both the keyring entry and the start of
        // the token, so the entries for two platforms can't be confused.
        ManagedSocialAccount account;
        account.id = QStringLiteral("-000Q1u2i3l4l5m6e7r8e9");
        account.name = name;
        account.username = QStringLiteral("ada.quill");
        account.ownApp = false;
        account.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
        account.session.accessToken = platform + QStringLiteral("-token");
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        test::await(social_account_keychain::writeItem(services->secrets(), platform, account.toJson()));
    }
    // A PNG stored in the workspace's images folder, as the draft's "image" field names it.
    QJsonObject storedImage(QSize size = {640, 400})
    {
        // A fresh UUID for each picture keeps two drafts of one test from writing the same file.
        // The field holds the bare file name, without the images folder. The file is closed when
        // the function returns, so its bytes are written out before a draft that names it is
        // opened.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        const QDir folder(*ws->directory());
        folder.mkpath(QStringLiteral("images"));
        QFile file(folder.filePath(QStringLiteral("images/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::pngBytes(size, QColor(0x2E, 0x6B, 0x4F)));
        return QJsonObject{{QStringLiteral("file"), name}};
    }
    // The box of `widget` inside the review page.
    QRect boxIn(const QWidget& page, const QWidget& widget) const
    {
        return {widget.mapTo(&page, QPoint(0, 0)), widget.size()};
    }
    template <typename W = QAbstractButton> W* named(const QWidget& under, const QString& name) const
    {
        // A missing widget is recorded as a failure, but null is still returned and the test goes
        // on, so callers that use the widget assert on it as well.
        W* widget = under.findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // An Instagram business account connected through Quillmere's app, whose token runs out in
    // `days` (a week or less: the review renews it first).
    void connectInstagram(int days)
    {
        // `days` chooses the path the review takes: 50 leaves the token as it is, 1 makes the
        // review ask for a renewal first. The multiplication is done in 64 bits because 50 days
        // are 4,320,000,000 milliseconds, past the 2,147,483,647 an int can hold.
        ManagedSocialAccount account;
        account.id = instagramAccount;
        account.name = QStringLiteral("Writer");
        account.username = QStringLiteral("ada.quill");
        account.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
        account.session.accessToken = QStringLiteral("ig-token");
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + qint64(days) * 24 * 3600 * 1000;
        test::await(social_account_keychain::writeItem(services->secrets(), QStringLiteral("instagram"), account.toJson()));
    }
    void saveBucket()
    {
        // Save the bucket before the page is opened. A page opened without one shows the way to
        // the storage settings instead, and the tests open a new page after saving to see the
        // bucket offered.
        const R2Profile profile{{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("media-bucket"),
                                 QStringLiteral("default")},
                                QStringLiteral("R2KEYID_0123456789"), QStringLiteral("r2/secret+key=0123456789abcdefghijKLMN")};
        test::await(profile.save(services->secrets(), true));
    }
    // An Instagram picture post with a picture attached.
    WorkspaceRecord instagramPhoto()
    {
        // The picture is added in a second save, and the record that save returns is the one
        // handed out, so the studio opens a draft that already names its file.
        WorkspaceRecord photo = draft(QStringLiteral("instagram"), QStringLiteral("Small tools win."));
        photo.fields.insert(QStringLiteral("image"), storedImage());
        return ws->save(photo);
    }
    qsizetype instagramCalls(const QString& path) const
    {
        // The list is held in one local so that begin and end belong to the same container.
        // Requests are matched by path alone, whatever their method, and they add up over the
        // whole test; compare with an earlier count when a path is used more than once.
        const auto requests = instagram.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const test::RecordedRequest& request) { return request.path == path; });
    }
    // Tab from the focused control once round the window: every control of `page` it reaches
    // shows the focus ring. The controls reached.
    QSet<QWidget*> tabRound(const QWidget& page)
    {
        // `first` is the first control Tab reaches, not the one focused at the start, so the
        // starting control is reached last and is in the set too. The round ends when `first`
        // comes up again or nothing has the focus; 80 steps bound a round that never returns
        // there.
        QSet<QWidget*> reached;
        QWidget* first = nullptr;
        for (int step = 0; step < 80; ++step) {
            if (::testing::AssertionResult pressed = test::pressKey(window.get(), Qt::Key_Tab); !pressed) {
                ADD_FAILURE() << pressed.message();
                break;
            }
            QWidget* now = QApplication::focusWidget();
            if (!now || now == first)
                break;
            if (!first)
                first = now;
            // Recorded before the page check, so controls outside the page, such as a Close button
            // in the frame, are in the result although their ring is not examined.
            reached.insert(now);
            // The focus ring is a separate widget that follows the focus, so events are run before
            // it is looked at. An empty visible region means the control has the focus but is
            // scrolled or clipped out of sight.
            QApplication::processEvents();
            if (!page.isAncestorOf(now) || qobject_cast<QAbstractItemView*>(now))
                continue;
            auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
            EXPECT_TRUE(ring && ring->isVisible() && ring->widget() == now) << "no ring on " << now->objectName().toStdString();
            EXPECT_FALSE(now->visibleRegion().isEmpty()) << now->objectName().toStdString() << " is out of sight";
        }
        return reached;
    }
    // Tab until `target` has the focus, as a writer would; false when Tab never gets there.
    ::testing::AssertionResult tabTo(QWidget* target) { return test::tabTo(target, 80); }

    // The same id goes into the saved account, the fake's answers and the request paths the tests
    // look for. If they differed, the post would go to a path for which no answer was set.
    static inline const QString instagramAccount = QStringLiteral("17841400000000001");
    std::shared_ptr<test::FakeJobClock> jobClock = std::make_shared<test::FakeJobClock>();
    test::FakeXService x{true};
    test::FakeInstagramService instagram{true};
    test::FakeTikTokService tiktok{true};
};

} // namespace

// The plain way through: an X draft asks for no fields, so its review starts with the page, and
// one key posts it. The request count is checked before and after the press to show that the
// review itself sends nothing.
TEST_F(PublicationReview, PostNowShowsThePlanPostsOnceAndTheWindowSaysWhereItWent)
{
    connectX();
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    const WorkspaceRecord post = draft(QStringLiteral("x"), QStringLiteral("Small tools win."));
    PublicationReviewPage* review = postNow(post);
    ASSERT_NE(review, nullptr);
    // Waiting for a plan or a message lets a refusal fail on the next line with its own sentence
    // instead of as a timeout. That line reads the message only when the check fails, which is
    // when there is one.
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();

    // The plan: the platform and account, then the post as it will go out.
    const QWidget* card = review->findChild<QWidget*>(QStringLiteral("review.plan"));
    const auto* account = card->findChild<StudioPlatformLabel*>();
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->name(), QStringLiteral("x"));
    EXPECT_EQ(account->title(), QStringLiteral("X · Writer"));
    const QStringList texts = shownTexts(*card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Small tools win."))) << texts.join(" | ").toStdString();
    QAbstractButton* primary = button("review.primary");
    EXPECT_EQ(primary->text(), QStringLiteral("Post now on X"));
    EXPECT_TRUE(primary->isEnabled());
    // The focus must land here by itself. The Return key pressed further down relies on it, and no
    // test step moves the focus to the button.
    EXPECT_EQ(QApplication::focusWidget(), primary) << "the reviewed post waits for one key";
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("review.checking"))->isVisibleTo(window.get()));
    expectFits(*review);
    picture(QStringLiteral("x-reviewed.png"));
    EXPECT_EQ(postsSent(), 0);

    // Return on the focused button posts, once; the page closes and the window says where it went.
    ASSERT_TRUE(test::waitForFocus(primary));
    ASSERT_TRUE(test::pressKey(primary, Qt::Key_Return));
    // A closed route is the sign of success. A refused or uncertain post leaves the page open with
    // its message, so this wait would run out.
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    EXPECT_EQ(postsSent(), 1);
    EXPECT_TRUE(visible(QStringLiteral("banner")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on X"));
    picture(QStringLiteral("x-published.png"));
}

// Covers the two parts a reply adds to the plan: whom it answers and the post it answers. The
// review stops at the plan and nothing is sent.
TEST_F(PublicationReview, AReplysReviewSaysWhomItAnswersAndShowsThePostAnswered)
{
    connectX();
    // The answered post's text carries markup on purpose. Someone else wrote it, so the page has
    // to show the characters and not format them.
    const WorkspaceRecord reply =
        add(QStringLiteral("draft"),
            {{QStringLiteral("title"), QStringLiteral("Reply to the harbour master")},
             {QStringLiteral("content"), QStringLiteral("Thanks, we will be there at six.")},
             {QStringLiteral("platform"), QStringLiteral("x")},
             {QStringLiteral("format"), QStringLiteral("reply")},
             {QStringLiteral("replyTo"), QJsonObject{{"url", "https://x.com/harbourmaster/status/1890000000000000001"},
                                                     {"text", "<b>Ferry</b> leaves at six tomorrow."},
                                                     {"author", "harbourmaster"}}}});
    PublicationReviewPage* review = postNow(reply);
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    // The id is the last part of the post's address and is kept as text. At
    // 1,890,000,000,000,000,001 it is past 9,007,199,254,740,992, up to which a double holds every
    // whole number, so passing it through a JSON number could change its last digits.
    ASSERT_EQ(review->plan()->replyID, QStringLiteral("1890000000000000001"));

    const QWidget* card = review->findChild<QWidget*>(QStringLiteral("review.plan"));
    auto* replying = card->findChild<QLabel*>(QStringLiteral("review.replyingTo"));
    ASSERT_NE(replying, nullptr);
    EXPECT_TRUE(replying->isVisibleTo(window.get()));
    EXPECT_EQ(replying->text(), QStringLiteral("Replying to @harbourmaster"));
    EXPECT_EQ(replying->textFormat(), Qt::PlainText);
    auto* answered = card->findChild<publishing::ReviewText*>(QStringLiteral("review.answeredPost"));
    ASSERT_NE(answered, nullptr);
    EXPECT_TRUE(answered->isVisibleTo(window.get()));
    // Had the text been read as rich text, the tags would be gone and toPlainText() would begin
    // with "Ferry". Finding them here shows that they were taken literally.
    EXPECT_EQ(answered->toPlainText(), QStringLiteral("<b>Ferry</b> leaves at six tomorrow."));
    EXPECT_TRUE(shownTexts(*card).contains(QStringLiteral("Thanks, we will be there at six.")));
    expectFits(*review);
    picture(QStringLiteral("x-reply-reviewed.png"));
    EXPECT_EQ(postsSent(), 0);
}

// A clear refusal from X ends the attempt: the sentence appears, the plan stays for reference, the
// primary button is disabled, and no second attempt is offered. The contrast is the next test,
// where the outcome is unknown.
TEST_F(PublicationReview, AFailedPostSaysWhyAndCannotBePressedAgain)
{
    connectX();
    x.answerPosts({{QStringLiteral("tweets-400.json"), 400}});
    PublicationReviewPage* review = postNow(draft(QStringLiteral("x"), QStringLiteral("Small tools win.")));
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value(), 10000);
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(review->message().has_value(), 10000);
    EXPECT_TRUE(window->route().has_value());
    // The refused request did reach the fake, so it counts. The same count after Escape shows that
    // leaving the page doesn't try again.
    EXPECT_EQ(postsSent(), 1);
    auto* message = find<QLabel>(QStringLiteral("review.message"));
    EXPECT_TRUE(message->isVisibleTo(window.get()));
    EXPECT_EQ(message->text(), *review->message());
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_TRUE(review->plan().has_value()) << "the plan stays on the page";
    EXPECT_FALSE(button("review.primary")->isEnabled());
    EXPECT_FALSE(button("review.allowRetry")->isVisibleTo(window.get())) << "a refused post went nowhere";
    // Disabling the focused button would otherwise leave the keyboard with nowhere useful to be,
    // so the focus has to move to the control that still works.
    EXPECT_EQ(QApplication::focusWidget(), button("route.close")) << "the focus leaves the disabled button for Close";
    EXPECT_FALSE(review->findChild<QProgressBar*>(QStringLiteral("review.progress"))->isVisibleTo(window.get()));
    expectFits(*review);
    picture(QStringLiteral("x-failed.png"));

    // Escape leaves the page.
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    test::settleEvents();
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(postsSent(), 1);
}

// When the connection drops after the request was sent, the post may or may not be out. The page
// then locks the primary button until the writer confirms in a message box, because a silent retry
// could post twice.
TEST_F(PublicationReview, AnAttemptThatMayHaveGoneOutWaitsForTheWriterToAllowAnother)
{
    connectX();
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    // The fault takes the first post request, and the created answer set above is left for the
    // second. That is how one test gets an uncertain attempt followed by a successful one.
    x.failNext("POST", QStringLiteral("/2/tweets"), test::Fault::dropConnection);
    PublicationReviewPage* review = postNow(draft(QStringLiteral("x"), QStringLiteral("Small tools win.")));
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value(), 10000);
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(review->message().has_value(), 20000);
    EXPECT_EQ(postsSent(), 1);
    EXPECT_FALSE(button("review.primary")->isEnabled());
    QAbstractButton* allow = button("review.allowRetry");
    ASSERT_TRUE(allow->isVisibleTo(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), allow) << "the focus goes to the one thing left to do";
    expectFits(*review);
    picture(QStringLiteral("x-uncertain.png"));

    // The writer is asked first; Cancel (the default) changes nothing.
    QString asked;
    // Set up before the click, since the box has to be answered while the click is being handled.
    // With Cancel the page must stay as it was: the offer visible and the primary button disabled.
    answerNextMessageBox(QStringLiteral("Cancel"), &asked);
    click(QStringLiteral("review.allowRetry"));
    test::settleEvents();
    EXPECT_TRUE(asked.contains(QStringLiteral("X may already show this post"))) << asked.toStdString();
    EXPECT_TRUE(allow->isVisibleTo(window.get()));
    EXPECT_FALSE(button("review.primary")->isEnabled());

    // Allowing it reviews afresh, and the new attempt goes out.
    answerNextMessageBox(QStringLiteral("Allow another attempt"), &asked);
    click(QStringLiteral("review.allowRetry"));
    // The plan alone is no sign that the new review is done, because the page keeps the earlier
    // plan after a failed attempt. The message has to be gone and the review finished as well.
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() && !review->message().has_value() && !review->isReviewing(),
                             10000);
    EXPECT_FALSE(allow->isVisibleTo(window.get()));
    ASSERT_TRUE(button("review.primary")->isEnabled());
    EXPECT_EQ(postsSent(), 1);
    // The uncertain attempt counts as the first post on the account, so the new one has to wait
    // for the spacing even though it may never have appeared.
    postAgainAfterTheSpacing();
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    EXPECT_EQ(postsSent(), 2);
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on X"));
}

// Runs one sequence for two platforms: fields first, no review until asked, Return in a field
// starts it, and a refusal brings the fields back with what was typed. Instagram also shows the
// waiting state, because its answer is held back.
TEST_F(PublicationReview, InstagramAndRedditAskForTheirFieldsBeforeTheReview)
{
    struct Case {
        QString platform;
        QStringList labels;    // the fields' labels, in order
        QStringList names;     // the fields, in Tab order
        QString typed;         // typed into the first field
    };
    const QList<Case> cases{
        {QStringLiteral("instagram"), {QStringLiteral("Public HTTPS JPEG URL")}, {QStringLiteral("review.imageURL")},
         QStringLiteral("https://example.com/photo.jpg")},
        {QStringLiteral("reddit"), {QStringLiteral("Subreddit (r/example)"), QStringLiteral("Flair ID (optional)")},
         {QStringLiteral("review.subreddit"), QStringLiteral("review.flair")}, QStringLiteral("r/books")},
    };
    // An Instagram connection due for renewal: the review waits for Instagram's answer to the
    // renewal, a refusal that comes after a moment.
    ManagedSocialAccount account = test::fakeXAccount();
    // The X account is reused as an Instagram connection, so its own-app mark is cleared. With one
    // day left the token is due for renewal, which makes the review ask Instagram before anything
    // else.
    account.ownApp.reset();
    account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
    test::await(social_account_keychain::writeItem(services->secrets(), QStringLiteral("instagram"), account.toJson()));
    instagram.on("GET", QStringLiteral("/refresh_access_token"), [](const test::RecordedRequest&) {
        test::FakeResponse refused = test::answer(400, R"({"error":{"message":"expired"}})");
        // Long enough for the test to look at the page while the review runs. An immediate answer
        // could bring the fields back before the progress line is checked.
        refused.delay = std::chrono::milliseconds(400);
        return refused;
    });
    for (const Case& item : cases) {
        SCOPED_TRACE(item.platform.toStdString());
        // Only the Instagram case has an account and therefore a request to wait for. Reddit has
        // none, and its refusal needs no answer from a service, so there is no waiting state to
        // look for.
        const bool waits = item.platform == QLatin1String("instagram");
        PublicationReviewPage* review = postNow(draft(item.platform, QStringLiteral("Small tools win.")));
        ASSERT_NE(review, nullptr);
        test::settleEvents();
        // Nothing is reviewed until the writer asks; the first field has the focus.
        EXPECT_FALSE(review->isReviewing());
        EXPECT_FALSE(review->message().has_value());
        auto* first = find<QLineEdit>(item.names.first());
        EXPECT_EQ(QApplication::focusWidget(), first);
        QAbstractButton* primary = button("review.primary");
        EXPECT_EQ(primary->text(), QStringLiteral("Review"));
        EXPECT_TRUE(primary->isEnabled());
        QStringList labels;
        for (const QString& name : item.names) {
            auto* edit = find<QLineEdit>(name);
            EXPECT_TRUE(edit->isVisibleTo(window.get()));
            EXPECT_TRUE(isStudioInput(edit)) << "the design system's plain input";
            labels << edit->accessibleName();
        }
        EXPECT_EQ(labels, item.labels);
        for (const QString& label : item.labels)
            EXPECT_TRUE(shownTexts(*review).contains(label)) << label.toStdString();
        // Tab walks the fields in order.
        for (qsizetype index = 1; index < item.names.size(); ++index) {
            // The walk starts from the second name because the first field already has the focus.
            // Instagram has one field and skips the loop; Reddit takes one step, from the
            // subreddit to the flair.
            ASSERT_TRUE(test::pressKey(review, Qt::Key_Tab));
            EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(item.names[index]));
        }
        expectFits(*review);
        picture(item.platform + QStringLiteral("-fields.png"));

        // Return in a field reviews; no account is connected here, so the refusal stands under
        // the fields, which keep what was typed.
        ASSERT_TRUE(test::clickOn(first));
        ASSERT_TRUE(test::typeText(first, item.typed));
        ASSERT_TRUE(test::pressKey(first, Qt::Key_Return));
        if (waits) {
            EXPECT_TRUE(review->isReviewing());
            EXPECT_FALSE(first->isVisibleTo(window.get())) << "the progress line takes the fields' place";
            auto* checking = window->findChild<QWidget*>(QStringLiteral("review.checking"));
            EXPECT_TRUE(checking->isVisibleTo(window.get()));
            EXPECT_TRUE(shownTexts(*checking).contains(QStringLiteral("Checking the connected account…")));
            EXPECT_NE(checking->findChild<QProgressBar*>(), nullptr) << "a progress indicator beside the words";
            expectFits(*review);
            picture(item.platform + QStringLiteral("-checking.png"));
        }
        // `first` and `primary` are used again after the wait, so this also shows that the page
        // hides its fields during a review and brings the same ones back, not new ones that would
        // have lost the text.
        QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing(), 10000);
        ASSERT_TRUE(review->message().has_value());
        EXPECT_FALSE(review->plan().has_value());
        EXPECT_TRUE(first->isVisibleTo(window.get()));
        EXPECT_EQ(first->text(), item.typed);
        EXPECT_TRUE(find<QLabel>(QStringLiteral("review.message"))->isVisibleTo(window.get()));
        EXPECT_TRUE(primary->isEnabled()) << "Review is available again";
        expectFits(*review);
        picture(item.platform + QStringLiteral("-refused.png"));

        // Each case closes its page, so the next one opens its draft with no route left over.
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
        test::settleEvents();
        EXPECT_FALSE(window->route().has_value());
    }
}

// The video format swaps the address field for a note about hosting. No account or bucket is
// saved, yet the note and the Review button appear, since nothing is checked before the writer
// asks. Absence is tested with a plain findChild, where null is the expected answer.
TEST_F(PublicationReview, AnInstagramReelShowsWhereToSetUpItsHostingInsteadOfAnAddress)
{
    WorkspaceRecord reel = draft(QStringLiteral("instagram"), QStringLiteral("Small tools win."));
    reel.fields.insert(QStringLiteral("format"), QStringLiteral("video"));
    reel = ws->save(reel);
    PublicationReviewPage* review = postNow(reel);
    ASSERT_NE(review, nullptr);
    test::settleEvents();
    EXPECT_EQ(review->findChild<QLineEdit*>(QStringLiteral("review.imageURL")), nullptr);
    auto* note = find<QLabel>(QStringLiteral("review.reelNote"));
    EXPECT_TRUE(note->isVisibleTo(window.get()));
    EXPECT_EQ(note->text(), QStringLiteral("Set up R2 under Settings → Storage & backups → Instagram media hosting."));
    EXPECT_EQ(button("review.primary")->text(), QStringLiteral("Review"));
    expectFits(*review);
}

// A quick post starts without a stored draft, unlike the other posts here. This checks that
// posting leaves exactly one saved draft with the typed words, and that the unsaved copy kept for
// restoring is gone.
TEST_F(PublicationReview, AQuickXPostIsReviewedWithTheTypedTextAndGoesOutOnce)
{
    connectX();
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    // The review shows the words as typed and posts them once; the post is kept as a saved draft.
    PublicationReviewPage* review = reviewQuickX(QStringLiteral("Shipping the small tool today."));
    ASSERT_NE(review, nullptr);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    EXPECT_TRUE(shownTexts(*review).contains(QStringLiteral("Shipping the small tool today.")))
        << shownTexts(*review).join(" | ").toStdString();
    EXPECT_EQ(button("review.primary")->text(), QStringLiteral("Post now on X"));
    picture(QStringLiteral("quick-x-reviewed.png"));
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    EXPECT_EQ(postsSent(), 1);
    // Counts drafts with exactly these words. Zero would mean the post was not kept; two would
    // mean that reviewing and posting had each saved one.
    const auto saved = std::count_if(ws->records().begin(), ws->records().end(), [](const WorkspaceRecord& record) {
        return record.kind == QLatin1String("draft") && record["content"] == QLatin1String("Shipping the small tool today.");
    });
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on X"));
    EXPECT_FALSE(services->recoveryCopies().find(QStringLiteral("quickX"), QStringLiteral("quickX")).has_value())
        << "a posted quick post is not offered for restoring";
}

// Until it is posted, a quick post lives only in the window and its recovery copy, so both ways of
// closing the review must bring the words back. The loop goes out by Escape, reviews again, and
// goes out by Close.
TEST_F(PublicationReview, ClosingAQuickXReviewGivesTheTypedWordsBack)
{
    connectX();
    PublicationReviewPage* review = reviewQuickX(QStringLiteral("Words worth keeping."));
    ASSERT_NE(review, nullptr);
    // While the review is open the words are unsaved writing the window asks about.
    EXPECT_TRUE(services->recoveryCopies().holdsUnsaved());

    // Escape and Close both lead back to the quick post with the words as typed; nothing was saved.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Close");
        if (escape)
            ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
        else
            click(QStringLiteral("route.close"));
        test::settleEvents();
        EXPECT_EQ(window->findChild<PublicationReviewPage*>(), nullptr);
        // Looked up again in each round, since the field typed into at the start may not be the
        // widget shown now.
        auto* back = window->findChild<QPlainTextEdit*>(QStringLiteral("quickX.text"));
        ASSERT_NE(back, nullptr) << "the quick post is shown again";
        EXPECT_EQ(back->toPlainText(), QStringLiteral("Words worth keeping."));
        // Only the first round opens the review again, so that the second has a page to close.
        // After Close the test ends in the quick post.
        if (escape) {
            click(QStringLiteral("quickX.review"));
            test::settleEvents();
            review = window->findChild<PublicationReviewPage*>();
            ASSERT_NE(review, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
        }
    }
    // Neither of the two reviews may have stored the words. A posted quick post does become a
    // draft, so this shows that the saving belongs to posting.
    for (const WorkspaceRecord& record : ws->records())
        EXPECT_NE(record["content"], QStringLiteral("Words worth keeping."));
}

// A page without fields gives the writer nothing to change after a refusal, so the primary button
// is hidden altogether. On the Instagram and Reddit pages it stays, ready for another try.
TEST_F(PublicationReview, ARefusedXReviewLeavesTheSentenceAndCloseOnly)
{
    // No X account is connected: the review, begun as the page opens, is refused.
    PublicationReviewPage* review = postNow(draft(QStringLiteral("x"), QStringLiteral("Small tools win.")));
    ASSERT_NE(review, nullptr);
    // The review started with the page. Both conditions are needed: it must have ended, and ended
    // with a sentence.
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && review->message().has_value(), 10000);
    auto* message = find<QLabel>(QStringLiteral("review.message"));
    EXPECT_TRUE(message->isVisibleTo(window.get()));
    EXPECT_EQ(message->text(), *review->message());
    EXPECT_TRUE(message->text().contains(QStringLiteral("X"))) << message->text().toStdString();
    EXPECT_FALSE(review->plan().has_value());
    EXPECT_FALSE(button("review.primary")->isVisibleTo(window.get())) << "nothing to press but Close";
    EXPECT_FALSE(visible(QStringLiteral("review.plan")));
    EXPECT_FALSE(visible(QStringLiteral("review.checking")));
    EXPECT_EQ(review->fields(), nullptr);
    EXPECT_TRUE(button("route.close")->isEnabled());
    expectFits(*review);
    picture(QStringLiteral("x-refused.png"));
    click(QStringLiteral("route.close"));
    test::settleEvents();
    EXPECT_FALSE(window->route().has_value());
}

TEST_F(PublicationReview, ThePlanWrapsLongLinksAndShowsTheAttachedImageAsAPicture)
{
    connectX();
    // The address is one run of 176 characters without a space (20, then 150, then 6), so wrapping
    // at words would not be enough to keep it inside the page.
    const QString link = QStringLiteral("https://example.com/") + QString(150, QLatin1Char('a')) + QStringLiteral("/notes");
    WorkspaceRecord post = draft(QStringLiteral("x"), QStringLiteral("Read this: ") + link);
    post.fields.insert(QStringLiteral("image"), storedImage());
    post = ws->save(post);
    PublicationReviewPage* review = postNow(post);
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    ASSERT_TRUE(review->plan()->image.has_value());

    // The post with its long link: inside the page, on more than one line.
    auto* text = named<publishing::ReviewText>(*review, QStringLiteral("review.post"));
    ASSERT_NE(text, nullptr);
    test::settleEvents();
    EXPECT_EQ(text->text(), QStringLiteral("Read this: ") + link);
    EXPECT_TRUE(review->rect().contains(boxIn(*review, *text))) << "the link wraps instead of widening the page";
    // More than two line heights means that the text takes at least three lines. Together with the
    // check above, this shows that the link was broken and not cut off or left to run out.
    EXPECT_GT(text->height(), 2 * text->fontMetrics().lineSpacing());
    // The image as a picture of at most 250 points, not its file name.
    auto* media = review->findChild<publishing::ReviewMedia*>();
    ASSERT_NE(media, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(media->loaded(), 5000);
    ASSERT_FALSE(media->pixmap().isNull());
    // The stored picture is 640 by 400. Scaled to 250 wide, its height is 400 × 250 / 640 =
    // 156.25, shown as 156.
    EXPECT_EQ(media->size(), QSize(250, 156));
    EXPECT_TRUE(media->isVisibleTo(window.get()));
    for (const QString& shown : shownTexts(*review))
        EXPECT_FALSE(shown.startsWith(QStringLiteral("Image: "))) << shown.toStdString();
    expectFits(*review);
    picture(QStringLiteral("x-link-and-image.png"));
}

// With a bucket saved, a picture post offers a choice between a typed address and the bucket, and
// a Reel states that the bucket will be used. The two drafts are opened one after the other to
// show that the choice belongs to pictures only.
TEST_F(PublicationReview, InstagramOffersTheR2BucketForTheAttachedImage)
{
    saveBucket();
    const WorkspaceRecord photo = instagramPhoto();
    PublicationReviewPage* review = postNow(photo);
    ASSERT_NE(review, nullptr);
    auto* useR2 = named(*review, QStringLiteral("review.useR2"));
    ASSERT_NE(useR2, nullptr);
    // The control is there as soon as the page opens but stays hidden until the saved bucket has
    // been read, hence a lookup first and then a wait.
    QTRY_VERIFY_WITH_TIMEOUT(useR2->isVisibleTo(window.get()), 5000);
    EXPECT_EQ(useR2->text(), QStringLiteral("Host the attached image in my R2 bucket"));
    auto* address = find<QLineEdit>(QStringLiteral("review.imageURL"));
    EXPECT_TRUE(address->isVisibleTo(window.get()));
    expectFits(*review);
    picture(QStringLiteral("instagram-r2.png"));
    // Hosting in the bucket takes the address's place.
    ASSERT_TRUE(tabTo(useR2));
    // Space toggles the focused control. The field and the bucket choice exclude each other, and
    // switching back has to show the address again, so the writer can change their mind without
    // reopening the page.
    ASSERT_TRUE(test::pressKey(useR2, Qt::Key_Space));
    EXPECT_TRUE(useR2->isChecked());
    EXPECT_FALSE(address->isVisibleTo(window.get()));
    EXPECT_TRUE(review->fields()->options().useR2);
    ASSERT_TRUE(test::pressKey(useR2, Qt::Key_Space));
    EXPECT_TRUE(address->isVisibleTo(window.get()));
    ASSERT_TRUE(test::pressKey(useR2, Qt::Key_Escape));
    test::settleEvents();

    // A Reel says its video goes through the bucket, and asks for no address.
    WorkspaceRecord reel = draft(QStringLiteral("instagram"), QStringLiteral("Small tools win."));
    reel.fields.insert(QStringLiteral("format"), QStringLiteral("video"));
    reel = ws->save(reel);
    review = postNow(reel);
    ASSERT_NE(review, nullptr);
    auto* note = find<QLabel>(QStringLiteral("review.reelNote"));
    // The note has to be waited for: without a known bucket it holds the set-up sentence, and it
    // changes once the saved bucket has been read.
    QTRY_COMPARE_WITH_TIMEOUT(note->text(),
                              QStringLiteral("Quillmere uploads the attached MP4 through your R2 bucket. Instagram "
                                             "processes it before publishing the Reel."),
                              5000);
    EXPECT_EQ(review->findChild<QLineEdit*>(QStringLiteral("review.imageURL")), nullptr);
    EXPECT_EQ(review->findChild<QAbstractButton*>(QStringLiteral("review.useR2")), nullptr);
}

// Follows a picture post without a bucket to the end. The attached file can't be sent from here,
// so a typed address goes out instead, and the page has to say so three times: while typing, in
// the plan, and in what Instagram is finally given.
TEST_F(PublicationReview, InstagramShowsTheAttachedPictureAndNamesThePictureThatGoesOut)
{
    connectInstagram(50);
    // The four answers follow one post through: a container is made for the account, its status is
    // asked for by the container's id, it is published, and the link is looked up by the published
    // post's id. The ids have to agree from one step to the next.
    instagram.answerContainer(instagramAccount, QStringLiteral("media-container-200.json"));
    instagram.answerContainerStatus(QStringLiteral("17895695668004550"), QStringLiteral("container-status-finished.json"));
    instagram.answerPublish(instagramAccount, QStringLiteral("media-publish-200.json"));
    instagram.answerPermalink(QStringLiteral("17920238422030506"), QStringLiteral("permalink-200.json"));
    const WorkspaceRecord photo = instagramPhoto();
    PublicationReviewPage* review = postNow(photo);
    ASSERT_NE(review, nullptr);

    // No bucket is saved: the attached picture, what it takes to post it from here, and the way
    // to the settings where a bucket is saved.
    auto* attached = named<publishing::ReviewMedia>(*review, QStringLiteral("review.attachedImage"));
    ASSERT_NE(attached, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(attached->loaded(), 5000);
    EXPECT_FALSE(attached->pixmap().isNull()) << "the picture itself, not its name";
    EXPECT_TRUE(attached->isVisibleTo(window.get()));
    auto* noBucket = find<QLabel>(QStringLiteral("review.noBucketNote"));
    // The note is hidden until the page has found that no bucket is saved, so it is waited for.
    // The bucket choice exists on the page as well but must stay hidden, which is checked below.
    QTRY_VERIFY_WITH_TIMEOUT(noBucket->isVisibleTo(window.get()), 5000);
    EXPECT_EQ(noBucket->text(),
              QStringLiteral("The attached picture can be posted from this computer once an R2 storage bucket is saved."));
    auto* storage = named(*review, QStringLiteral("review.openStorage"));
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->isVisibleTo(window.get()));
    EXPECT_FALSE(button("review.useR2")->isVisibleTo(window.get()));
    auto* address = find<QLineEdit>(QStringLiteral("review.imageURL"));
    EXPECT_EQ(QApplication::focusWidget(), address);
    auto* replaces = find<QLabel>(QStringLiteral("review.addressReplaces"));
    EXPECT_FALSE(replaces->isVisibleTo(window.get())) << "nothing typed, nothing replaced";
    EXPECT_TRUE(review->rect().contains(boxIn(*review, *attached)));
    expectFits(*review);
    // A full Tab round must reach the four controls a writer needs here. It also checks the focus
    // ring on each control of the page and leaves the focus where the round ended, so the test
    // then tabs to the control the picture should show.
    const QSet<QWidget*> reached = tabRound(*review);
    for (QWidget* control : QList<QWidget*>{address, storage, button("route.close"), button("review.primary")})
        EXPECT_TRUE(reached.contains(control)) << "Tab never reaches " << control->objectName().toStdString();
    ASSERT_TRUE(tabTo(storage));
    picture(QStringLiteral("instagram-attached-no-bucket.png"));

    // An address instead: the page says its picture goes out in place of the attached one.
    const QString typed = QStringLiteral("https://media.example.com/harbour.jpg");
    ASSERT_TRUE(tabTo(address));
    ASSERT_TRUE(test::typeText(address, typed));
    EXPECT_TRUE(replaces->isVisibleTo(window.get()));
    EXPECT_EQ(replaces->text(), QStringLiteral("Instagram posts the picture at this address in place of the attached one."));
    expectFits(*review);
    picture(QStringLiteral("instagram-attached-address.png"));

    // The plan names the address as what goes out, and says the attached picture does not.
    ASSERT_TRUE(test::pressKey(address, Qt::Key_Return));
    // No plan exists before this, but isReviewing() alone may be false before the review starts.
    // Asking for an outcome as well makes sure that it ran.
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && (review->plan() || review->message()), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    test::settleEvents();
    auto* card = find<QWidget>(QStringLiteral("review.plan"));
    const QStringList texts = shownTexts(*card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Instagram posts the picture at this address:"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(typed)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("The attached picture does not go out."))) << texts.join(" | ").toStdString();
    // A picture in the card would read as the one going out. Since the address replaces the
    // attached file, the card must show no picture widget at all.
    EXPECT_EQ(card->findChild<publishing::ReviewMedia*>(), nullptr) << "no picture shown as going out but the address's";
    expectFits(*review);
    picture(QStringLiteral("instagram-plan-address.png"));

    // Posted: Instagram is handed the address the review named, and nothing else.
    QAbstractButton* primary = button("review.primary");
    EXPECT_EQ(primary->text(), QStringLiteral("Post now on Instagram"));
    ASSERT_TRUE(test::waitForFocus(primary));
    ASSERT_TRUE(test::pressKey(primary, Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    QList<QUrlQuery> containers;
    // Collects the forms that created a container. Exactly one is expected: more would mean that
    // the post was prepared twice, none that it went out another way.
    for (const test::RecordedRequest& request : instagram.requests())
        if (request.method == "POST" && request.path == QStringLiteral("/v25.0/%1/media").arg(instagramAccount))
            containers << QUrlQuery(QString::fromUtf8(request.body));
    ASSERT_EQ(containers.size(), 1);
    // The address is percent-encoded in the form body. Full decoding gives back the characters as
    // typed, so the two can be compared directly.
    EXPECT_EQ(containers.first().queryItemValue(QStringLiteral("image_url"), QUrl::FullyDecoded), typed);
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on Instagram"));
}

// Takes a writer from a page that can't host the picture to the settings, and back to one that
// can. It ends at the plan, so no answers for creating or publishing a post are set.
TEST_F(PublicationReview, InstagramLeadsToTheBucketSettingsAndThenNamesTheAttachedPictureGoingOutThroughIt)
{
    connectInstagram(50);
    const WorkspaceRecord photo = instagramPhoto();
    PublicationReviewPage* review = postNow(photo);
    ASSERT_NE(review, nullptr);
    auto* storage = named(*review, QStringLiteral("review.openStorage"));
    ASSERT_NE(storage, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(storage->isVisibleTo(window.get()), 5000);

    // Tab to the control and press Return: the review gives way to Settings → Storage & backups.
    ASSERT_TRUE(tabTo(storage));
    ASSERT_TRUE(test::pressKey(storage, Qt::Key_Return));
    test::settleEvents();
    // Opening the settings has to close the review as well; with the route still set, the page
    // would lie over the settings it leads to.
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(window->page(), WorkspacePage::settings);
    auto* settingsPage = window->findChild<settings::SettingsPage*>();
    ASSERT_NE(settingsPage, nullptr);
    EXPECT_EQ(settingsPage->section(), settings::SettingsSections::storageAndBackups);
    EXPECT_TRUE(visible(QStringLiteral("settings.group.mediaHosting")));

    // Once a bucket is saved, the review offers it for the attached picture, and the plan says
    // that picture goes out.
    saveBucket();
    // A new page is opened because the first one went away with its route. From here on `review`
    // and the controls looked up below belong to the new page.
    review = postNow(photo);
    ASSERT_NE(review, nullptr);
    auto* useR2 = named(*review, QStringLiteral("review.useR2"));
    ASSERT_NE(useR2, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(useR2->isVisibleTo(window.get()), 5000);
    auto* attached = named<publishing::ReviewMedia>(*review, QStringLiteral("review.attachedImage"));
    ASSERT_NE(attached, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(attached->loaded(), 5000);
    EXPECT_TRUE(attached->isVisibleTo(window.get()));
    EXPECT_FALSE(visible(QStringLiteral("review.noBucket")));
    ASSERT_TRUE(tabTo(useR2));
    ASSERT_TRUE(test::pressKey(useR2, Qt::Key_Space));
    EXPECT_TRUE(useR2->isChecked());
    EXPECT_FALSE(visible(QStringLiteral("review.addressReplaces")));
    // The round is made with the bucket chosen, when the address field is hidden, so it shows that
    // the choice and the Review button can still be reached in that state.
    const QSet<QWidget*> reached = tabRound(*review);
    EXPECT_TRUE(reached.contains(useR2));
    EXPECT_TRUE(reached.contains(button("review.primary")));
    ASSERT_TRUE(tabTo(useR2));
    expectFits(*review);
    picture(QStringLiteral("instagram-attached-bucket.png"));

    // This press starts the review and does not post; the button turns into the posting one only
    // when there is a plan.
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && (review->plan() || review->message()), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    test::settleEvents();
    auto* card = find<QWidget>(QStringLiteral("review.plan"));
    const QStringList texts = shownTexts(*card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Instagram posts the attached picture, from your R2 bucket.")))
        << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("The attached picture does not go out.")));
    auto* goes = card->findChild<publishing::ReviewMedia*>();
    ASSERT_NE(goes, nullptr) << "the attached picture as it goes out";
    // Compares the file shown in the card with the one in the plan, so the picture the writer
    // approves is the picture that will be uploaded.
    EXPECT_EQ(goes->path(), *review->plan()->image);
    QTRY_VERIFY_WITH_TIMEOUT(goes->loaded(), 5000);
    expectFits(*review);
    picture(QStringLiteral("instagram-plan-bucket.png"));
}

// Checks the order of the review's steps by counting renewal requests. A mistake the writer can
// correct is reported without asking Instagram; only with good fields is the token renewed, and
// then a failed renewal has its own sentence.
TEST_F(PublicationReview, AnInstagramReviewChecksTheWritersFieldsBeforeRenewingTheConnection)
{
    // The connection is due for renewal, so a review that gets past the fields asks Instagram
    // for a new token first.
    connectInstagram(1);
    const QString refreshPath = QStringLiteral("/refresh_access_token");
    const QString good = QStringLiteral("https://example.com/photo.jpg");
    // `renewals` is what tells the cases apart: 0 for the three field mistakes and 1 for the two
    // with good fields. The renewal answer of the first three is there only in case the review
    // gets that far.
    struct Case {
        QString name;
        QString content;
        QString typed;
        int renewal;          // Instagram's status for the renewal
        QByteArray answer;    // and its body
        QString sentence;
        qsizetype renewals;   // renewals asked for
    };
    // The long caption is 2,201 characters, one over the limit named in the sentence. The last
    // case answers 200 but without a token, which the review has to treat as an expired session
    // and not as a renewal.
    const QList<Case> cases{
        {QStringLiteral("plain http"), QStringLiteral("Small tools win."), QStringLiteral("http://example.com/photo.jpg"), 404,
         "{}", QStringLiteral("Enter a public HTTPS JPEG URL that Instagram can fetch."), 0},
        {QStringLiteral("an IP address"), QStringLiteral("Small tools win."), QStringLiteral("https://192.168.1.20/photo.jpg"),
         404, "{}", QStringLiteral("Use a public domain name for the Instagram image."), 0},
        {QStringLiteral("a long caption"), QString(2201, QLatin1Char('w')), good, 404, "{}",
         QStringLiteral("Use one Instagram image or video and a caption of up to 2,200 characters."), 0},
        {QStringLiteral("renewal refused"), QStringLiteral("Small tools win."), good, 404,
         R"({"error":{"message":"Unsupported get request.","code":100}})",
         QStringLiteral("Instagram refused to renew the connection. Reconnect Instagram in Connections."), 1},
        {QStringLiteral("renewal without a token"), QStringLiteral("Small tools win."), good, 200,
         R"({"token_type":"bearer","expires_in":5184000})",
         QStringLiteral("This social session has expired. Reconnect in Connections."), 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name.toStdString());
        // Sets this case's answer in place of the last one. The case is captured by value because
        // the handler is kept by the fake and called later, when the request arrives.
        instagram.on("GET", refreshPath, [item](const test::RecordedRequest&) { return test::answer(item.renewal, item.answer); });
        // The fake keeps the requests of the whole test, so each case compares with the count
        // before it.
        const qsizetype before = instagramCalls(refreshPath);
        PublicationReviewPage* review = postNow(draft(QStringLiteral("instagram"), item.content));
        ASSERT_NE(review, nullptr);
        auto* address = find<QLineEdit>(QStringLiteral("review.imageURL"));
        ASSERT_TRUE(test::waitForFocus(address));
        ASSERT_TRUE(test::typeText(address, item.typed));
        ASSERT_TRUE(test::pressKey(address, Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && review->message().has_value(), 10000);
        auto* message = find<QLabel>(QStringLiteral("review.message"));
        EXPECT_EQ(message->text(), item.sentence) << message->text().toStdString();
        EXPECT_TRUE(message->isVisibleTo(window.get()));
        EXPECT_EQ(instagramCalls(refreshPath) - before, item.renewals);
        EXPECT_TRUE(address->isVisibleTo(window.get())) << "the fields come back under the sentence";
        EXPECT_EQ(address->text(), item.typed);
        // True for the refused renewal alone: the field mistakes ask for no renewal, and the last
        // case answers 200. The picture is therefore taken once, not overwritten by a later case.
        if (item.renewals > 0 && item.renewal != 200) {
            expectFits(*review);
            picture(QStringLiteral("instagram-renewal-refused.png"));
        }
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
        test::settleEvents();
        ASSERT_FALSE(window->route().has_value());
    }
}

namespace {

// One sentence covers several missing choices, so it doesn't say which one was at fault. The test
// that compares with it has set everything but the privacy level.
const QString tikTokRefusal =
    QStringLiteral("Check the caption, privacy, interaction settings and consent before publishing to TikTok.");


} // namespace

// A photo post from an empty choice to a plan: the panel waits for the creator's answer, Review
// waits for the music consent, and a missing privacy level is refused without losing the other
// choices. The same page is used throughout, so the order of the steps matters.
TEST_F(PublicationReview, TikTokFieldsWaitForTheCreatorAndTheMusicConsent)
{
    connectManaged(QStringLiteral("tiktok"), QStringLiteral("Ada Quill"));
    tiktok.answerCreator(QStringLiteral("creator-info-200.json"));
    // The 90th UTF-16 unit is the first half of an emoji.
    const QString title =
        QString(89, QLatin1Char('T')) + QString::fromUtf8("\xF0\x9F\x8C\x8A") + QStringLiteral("TTTT");
    // The title is 89 + 2 + 4 = 95 units long. Cutting at 90 would keep half of the emoji's
    // surrogate pair, so the cut steps back to 89.
    const QString cut(89, QLatin1Char('T'));
    WorkspaceRecord photo = draft(QStringLiteral("tiktok"), QStringLiteral("The harbour before anyone is up. #dawn"));
    photo.fields.insert(QStringLiteral("title"), title);
    photo.fields.insert(QStringLiteral("format"), QStringLiteral("image"));
    photo.fields.insert(QStringLiteral("image"), storedImage());
    photo = ws->save(photo);
    PublicationReviewPage* review = postNow(photo);
    ASSERT_NE(review, nullptr);
    waitForTikTokFields(*review);
    EXPECT_FALSE(review->isReviewing()) << "a TikTok draft waits for Review";

    // A photo post of a managed account: title (cut to at most 90 units, never inside a
    // character), caption, privacy, the switches; no address, no video switches; Review waits for
    // the music consent.
    auto* titleField = find<QLineEdit>(QStringLiteral("review.tiktok.title"));
    EXPECT_EQ(titleField->text(), cut);
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("review.tiktok.caption"))->toPlainText(),
              QStringLiteral("The harbour before anyone is up. #dawn"));
    // The attached photo makes the address field unnecessary, and the other three switches belong
    // to videos. They must be missing altogether, not just hidden.
    for (const char* absent : {"review.tiktok.imageURL", "review.tiktok.duet", "review.tiktok.stitch", "review.tiktok.aiGenerated"})
        EXPECT_EQ(review->findChild<QWidget*>(QLatin1String(absent)), nullptr) << absent;
    auto* privacy = named<StudioLabeledChoice>(*review, QStringLiteral("review.tiktok.privacy"));
    ASSERT_NE(privacy, nullptr);
    // No privacy level is chosen for the writer, even though the creator's answer is in. The
    // refusal further down depends on this choice still being empty.
    EXPECT_EQ(privacy->selection().toString(), QString());
    EXPECT_TRUE(shownTexts(*review).contains(QStringLiteral("Who can see this post?")));
    EXPECT_TRUE(button("review.tiktok.comment")->isEnabled());
    EXPECT_TRUE(button("review.tiktok.musicLink")->isVisibleTo(window.get()));
    EXPECT_FALSE(button("review.tiktok.brandedLink")->isVisibleTo(window.get()));
    auto* photoShown = review->findChild<publishing::ReviewMedia*>();
    ASSERT_NE(photoShown, nullptr) << "the photo in the panel";
    QTRY_VERIFY_WITH_TIMEOUT(photoShown->loaded(), 5000);
    EXPECT_EQ(QApplication::focusWidget(), titleField) << "the writer starts in the first field";
    QAbstractButton* primary = button("review.primary");
    EXPECT_EQ(primary->text(), QStringLiteral("Review"));
    EXPECT_FALSE(primary->isEnabled());
    expectFits(*review);
    picture(QStringLiteral("tiktok-fields.png"));

    // Consent enables Review and taking it back disables it; branded content adds its policy link.
    for (const bool on : {true, false, true}) {
        // Runs on, off, on, so the loop ends with the consent given. The review that follows needs
        // it: with the consent off, the button couldn't be pressed.
        click(QStringLiteral("review.tiktok.consent"));
        EXPECT_EQ(primary->isEnabled(), on);
    }
    click(QStringLiteral("review.tiktok.branded"));
    EXPECT_TRUE(button("review.tiktok.brandedLink")->isVisibleTo(window.get()));
    EXPECT_EQ(qobject_cast<StudioExternalLink*>(button("review.tiktok.brandedLink"))->destination().path(),
              QStringLiteral("/legal/page/global/bc-policy/en"));
    // Switched off again, so the post reviewed below carries no branded content. The link to its
    // policy has to go with it.
    click(QStringLiteral("review.tiktok.branded"));
    EXPECT_FALSE(button("review.tiktok.brandedLink")->isVisibleTo(window.get()));

    // Without a privacy level the review is refused; the fields keep what the writer chose.
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && review->message().has_value(), 10000);
    EXPECT_EQ(*review->message(), tikTokRefusal);
    EXPECT_TRUE(titleField->isVisibleTo(window.get()));
    EXPECT_TRUE(button("review.tiktok.consent")->isChecked());
    EXPECT_TRUE(primary->isEnabled()) << "Review is available again";
    picture(QStringLiteral("tiktok-refused.png"));

    // With a level chosen, the plan shows it with the title and the caption.
    ASSERT_TRUE(test::clickMenuItem(privacy->picker()->opener(), QStringLiteral("Everyone")));
    // The menu shows words for people while the selection holds the value TikTok uses. Checking
    // both keeps the label and the value from being paired wrongly.
    EXPECT_EQ(privacy->selection().toString(), QStringLiteral("PUBLIC_TO_EVERYONE"));
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && (review->plan() || review->message()), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    EXPECT_FALSE(titleField->isVisibleTo(window.get())) << "no field once there is a plan";
    EXPECT_EQ(find<QLabel>(QStringLiteral("review.privacy"))->text(), QStringLiteral("Everyone"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("review.tiktokTitle"))->text(), cut);
    // The page shows the plan once the window next runs.
    EXPECT_TRUE(test::waitUntil([&] { return shownTexts(*review).contains(QStringLiteral("The harbour before anyone is up. #dawn")); }))
        << shownTexts(*review).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(primary->text(), QStringLiteral("Post now on TikTok"));
    expectFits(*review);
    picture(QStringLiteral("tiktok-reviewed.png"));
}

// Opens the same video draft twice. The first time the creator's answer builds the switches; the
// second time the query is refused, and without an answer there must be no switches, no loading
// sign and no way to go on.
TEST_F(PublicationReview, TikTokVideoFieldsFollowTheCreatorAndAFailedLoadLeavesTheSentence)
{
    connectManaged(QStringLiteral("tiktok"), QStringLiteral("Ada Quill"));
    tiktok.answerCreator(QStringLiteral("creator-info-200.json"));
    WorkspaceRecord video = draft(QStringLiteral("tiktok"), QStringLiteral("Harbour timelapse."));
    video.fields.insert(QStringLiteral("format"), QStringLiteral("video"));
    video = ws->save(video);
    PublicationReviewPage* review = postNow(video);
    ASSERT_NE(review, nullptr);
    waitForTikTokFields(*review);
    EXPECT_EQ(review->findChild<QLineEdit*>(QStringLiteral("review.tiktok.title")), nullptr);
    // No address is asked for, although this draft has no video attached. The page builds its
    // fields from the format, not from what is stored with the draft.
    EXPECT_EQ(review->findChild<QLineEdit*>(QStringLiteral("review.tiktok.imageURL")), nullptr);
    // The creator's account allows no Duet: its switch is there but locked.
    EXPECT_FALSE(button("review.tiktok.duet")->isEnabled());
    EXPECT_TRUE(button("review.tiktok.stitch")->isEnabled());
    EXPECT_TRUE(button("review.tiktok.aiGenerated")->isEnabled());
    expectFits(*review);
    picture(QStringLiteral("tiktok-video-fields.png"));
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    test::settleEvents();
    ASSERT_FALSE(window->route().has_value());

    // TikTok refuses the creator query: only the sentence, and Review stays disabled.
    tiktok.answerCreator(QStringLiteral("access-token-invalid.json"), 401);
    // The page asks for the creator anew each time it opens, so the answer set just above takes
    // effect here although the first page was served a good one.
    review = postNow(video);
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->message().has_value(), 10000);
    // The fields object exists but holds no creator, which is what tells a failed load from a page
    // that needs no fields. With no panel there is no consent to give, so Review can't be enabled.
    EXPECT_FALSE(review->fields()->creator().has_value());
    EXPECT_EQ(review->findChild<QWidget*>(QStringLiteral("review.tiktok")), nullptr);
    EXPECT_FALSE(visible(QStringLiteral("review.tiktok.loading")));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("review.message"))->isVisibleTo(window.get()));
    EXPECT_FALSE(button("review.primary")->isEnabled());
    picture(QStringLiteral("tiktok-options-refused.png"));
}

// Uses the same review page to schedule instead of posting. The time page comes first, the button
// reads differently, and the result is a queued draft and a stored consent record, with no post
// sent to TikTok.
TEST_F(PublicationReview, ATikTokPostIsScheduledFromTheSheetWithItsConsent)
{
    connectManaged(QStringLiteral("tiktok"), QStringLiteral("Ada Quill"));
    tiktok.answerCreator(QStringLiteral("creator-info-200.json"));
    WorkspaceRecord photo = draft(QStringLiteral("tiktok"), QStringLiteral("The harbour before anyone is up."));
    photo.fields.insert(QStringLiteral("format"), QStringLiteral("image"));
    photo.fields.insert(QStringLiteral("image"), storedImage());
    photo = ws->save(photo);

    // The schedule time page hands the chosen slot to the review.
    int scheduled = 0;
    window->showRoute(scheduling::ScheduleTimeRoute{.draft = photo, .scheduled = [&scheduled] { ++scheduled; }});
    // The callback given to the route counts in a local variable by reference, so the count must
    // outlive the route. It is checked after the route has closed and has to be exactly one.
    test::settleEvents();
    auto* timePrimary = find<QAbstractButton>(QStringLiteral("scheduleTime.primary"));
    ASSERT_NE(timePrimary, nullptr);
    ASSERT_TRUE(test::tabTo(timePrimary));
    ASSERT_TRUE(test::pressKey(timePrimary, Qt::Key_Return));
    test::settleEvents();
    auto* review = window->findChild<PublicationReviewPage*>();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(shownTexts(*review).contains(QStringLiteral("Review & schedule")));
    auto* slot = named<QWidget>(*review, QStringLiteral("review.slot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->isVisibleTo(window.get()));
    waitForTikTokFields(*review);

    auto* privacy = named<StudioLabeledChoice>(*review, QStringLiteral("review.tiktok.privacy"));
    ASSERT_TRUE(test::clickMenuItem(privacy->picker()->opener(), QStringLiteral("Only me")));
    click(QStringLiteral("review.tiktok.consent"));
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing() && (review->plan() || review->message()), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    // Fetched before the double click and not used after it. The checks that follow look at the
    // window, the workspace and the fake instead.
    QAbstractButton* primary = button("review.primary");
    EXPECT_EQ(primary->text(), QStringLiteral("Schedule TikTok post"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("review.privacy"))->text(), QStringLiteral("Only me"));
    expectFits(*review);
    picture(QStringLiteral("tiktok-schedule.png"));

    // Two quick clicks, a double click, schedule it once; the sheet closes with the window's banner.
    // The second click lands on whatever stands there once the first is handled, and the sheet's
    // controls may be gone after it, so nothing of it is touched again.
    ASSERT_TRUE(test::doubleClickOn(primary));
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    EXPECT_EQ(scheduled, 1);
    // `photo` is the copy from before scheduling, so the draft is read again from the workspace by
    // its id to see the state that was stored.
    const WorkspaceRecord* stored = lookup::find(ws->records(), QStringLiteral("draft"), photo.id());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->scheduleState(), ScheduleStatus::queued);
    // The consent is a record of its own, tied to the draft by its id: the prefix and then the
    // draft's id. It holds the options as reviewed, so "Only me" from the menu must come back as
    // SELF_ONLY.
    const auto consent = std::find_if(ws->records().begin(), ws->records().end(), [&](const WorkspaceRecord& record) {
        return record.id() == QStringLiteral("tiktok-consent:") + photo.id();
    });
    ASSERT_NE(consent, ws->records().end()) << "the consent the runner checks";
    EXPECT_EQ(TikTokReviewOptions::fromJson((*consent).fields.value(QStringLiteral("options")).toObject()).privacy,
              QStringLiteral("SELF_ONLY"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Post scheduled"));
    EXPECT_TRUE(tiktok.calls("content/init/").empty()) << "nothing was posted";
}

// The draft points to an article that X hasn't published, so one press has to send both. The
// article's address doesn't exist until then, and the plan shows a placeholder in its place.
TEST_F(PublicationReview, AnXPostLinkingAnUnpublishedArticleGoesOutTogetherWithIt)
{
    connectX();
    x.answerArticleDraft();
    x.answerArticlePublish();
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("Essay A")},
                                                                    {QStringLiteral("body"), QStringLiteral("## Why small tools\n\nThey stay.")},
                                                                    {QStringLiteral("platform"), QStringLiteral("x")},
                                                                    {QStringLiteral("referenceId"), QStringLiteral("ESS-001")},
                                                                    {QStringLiteral("state"), QStringLiteral("draft")}});
    WorkspaceRecord post = draft(QStringLiteral("x"), QStringLiteral("Read the essay."));
    // The article is tied to the post by its workspace id, not by an address in the text. The
    // content written above contains no link at all, yet the plan must show one.
    post.fields.insert(QStringLiteral("xArticleID"), article.id());
    post = ws->save(post);
    PublicationReviewPage* review = postNow(post);
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    ASSERT_TRUE(review->xArticleReview().has_value());

    // The article first, opening to its text, then the post; the address X gives the article
    // later reads as a placeholder.
    QAbstractButton* primary = button("review.primary");
    EXPECT_EQ(primary->text(), QStringLiteral("Publish together on X"));
    QAbstractButton* toggle = button("review.article.toggle");
    EXPECT_EQ(toggle->text(), QStringLiteral("X article · Essay A"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("review.articleNote"))->isVisibleTo(window.get()));
    const QStringList texts = shownTexts(*review);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
        return text.contains(QStringLiteral("[X article link]"));
    })) << texts.join(" | ").toStdString();
    // The address that stands in the plan until X gives the real one is internal. No text shown on
    // the page may contain it; the readable placeholder takes its place.
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(XPostArticleLinks::pendingURL())) << text.toStdString();
    auto* body = find<QLabel>(QStringLiteral("review.article.body"));
    // The article's text is on the page from the start but closed, so a long article doesn't push
    // the post out of view. The toggle only shows it.
    EXPECT_FALSE(body->isVisibleTo(window.get()));
    click(QStringLiteral("review.article.toggle"));
    EXPECT_TRUE(body->isVisibleTo(window.get()));
    expectFits(*review);
    picture(QStringLiteral("x-with-article.png"));

    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 20000);
    // Counts requests by path, like instagramCalls but for X. One draft and one publish show that
    // the article was created once and then published under the id X gave it.
    const auto called = [this](const QString& path) {
        const auto requests = x.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const test::RecordedRequest& request) { return request.path == path; });
    };
    EXPECT_EQ(called(QStringLiteral("/2/articles/draft")), 1);
    EXPECT_EQ(called(QStringLiteral("/2/articles/%1/publish").arg(test::FakeXService::articleDraftID)), 1);
    EXPECT_GE(postsSent(), 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on X"));
}

// Fills the card from a hand-made plan, with no account, service or review page involved. That
// allows a plan with each optional part set at once, which would be hard to reach through the
// window.
TEST_F(PublicationReview, ThePlanCardShowsEveryPartOfATikTokVideoPlanInOrder)
{
    // A plan as the engine hands it over, shown by the card in a page-wide column.
    SocialPublishPlan plan;
    plan.platform = SocialPlatform::tiktok;
    plan.accountName = QStringLiteral("ada.quill");
    TikTokReviewOptions options;
    options.privacy = QStringLiteral("FOLLOWER_OF_CREATOR");
    // Set on purpose although the draft is a video. The check below expects that it stays off the
    // card, since a title goes with photo posts.
    options.title = QStringLiteral("Not shown for a video");
    options.caption = QStringLiteral("Harbour timelapse.");
    options.branded = true;
    // Given in milliseconds and shown in seconds with three decimals: 1500 becomes 1.500.
    options.coverTimestampMS = 1500;
    plan.tiktok = options;
    plan.posts = {options.caption};
    // No file exists at this path. The card must be able to name the video without opening it.
    plan.nativeVideo = PostVideo{QStringLiteral("/nowhere/harbour.mp4"), QStringLiteral("harbour.mp4"), 10, QString(64, 'b')};
    plan.r2 = R2Configuration{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("media-bucket"),
                              QStringLiteral("default")};
    // 430 characters without a space, more than two lines hold at the card's width, so the limit
    // of two lines is really reached.
    plan.publicImage = QStringLiteral("https://media.example.com/") + QString(400, QLatin1Char('p')) + QStringLiteral(".jpg");
    WorkspaceRecord video = draft(QStringLiteral("tiktok"), options.caption);
    video.fields.insert(QStringLiteral("format"), QStringLiteral("video"));

    // The card is a window of its own, on the stack, and owns the layout and all the parts put in
    // it. The stretch added at the end takes up the spare height, so the parts keep their own
    // heights for the measurements below.
    QWidget card;
    card.resize(920, 700);
    auto* layout = new QVBoxLayout(&card);
    publishing::fillReviewPlanCard(layout, plan, std::nullopt, video);
    layout->addStretch(1);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    test::settleEvents();
    QStringList shown;
    // Gathers the texts itself because shownTexts() leaves out the lines with an icon, and some of
    // the plan's parts may be shown in those.
    for (QWidget* widget : card.findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            shown << label->text();
        else if (auto* line = qobject_cast<StudioIconLabel*>(widget))
            shown << line->text();
        else if (auto* text = qobject_cast<publishing::ReviewText*>(widget))
            shown << text->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Followers")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Branded content")));
    EXPECT_TRUE(shown.contains(QStringLiteral("R2 bucket: media-bucket")));
    EXPECT_TRUE(shown.contains(QStringLiteral("harbour.mp4")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Cover frame at 1.500 seconds")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Harbour timelapse.")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Not shown for a video")));
    // The public address wraps and stops after two lines.
    auto* address = card.findChild<publishing::ReviewText*>(QStringLiteral("review.publicImage"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->height(), 2 * address->fontMetrics().lineSpacing());
    EXPECT_LE(address->width(), card.width());

    // An X post with the placeholder of an article going out first, twice: both read as such.
    const QString pending = XPostArticleLinks::pendingURL();
    // The address occurs twice to show that each occurrence is replaced. Without an article going
    // out first, the text must come through unchanged, as the next check shows.
    EXPECT_EQ(publishing::reviewedPostText(QStringLiteral("See %1 and %1").arg(pending), true),
              QStringLiteral("See [X article link] and [X article link]"));
    EXPECT_EQ(publishing::reviewedPostText(QStringLiteral("See %1").arg(pending), false), QStringLiteral("See ") + pending);
    card.grab().save(test::outputFolder(QStringLiteral("publishing")) + QStringLiteral("/tiktok-video-plan-card.png"));
}

// After "Allow another attempt…" the sheet reviews the draft as stored now, Close leads back to the
// studio of the draft the writer came from, and "Post now…" there opens the review again (the studio
// takes in the outcome the attempt wrote into the draft) and the post goes out once.
TEST_F(PublicationReview, AnAllowedAttemptLeadsBackToTheSameDraftWhichPostsAgain)
{
    // The first post is dropped without an answer and the created answer waits for the second.
    // Between the two the writer leaves the page and comes back, which AnAttemptThatMayHaveGoneOut
    // doesn't do.
    connectX();
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    x.failNext("POST", QStringLiteral("/2/tweets"), test::Fault::dropConnection);
    const WorkspaceRecord other = draft(QStringLiteral("x"), QStringLiteral("Another one."));
    const WorkspaceRecord mine = draft(QStringLiteral("x"), QStringLiteral("Small tools win."));
    // Takes the studio page that is visible, because the window may hold more than one. Returns an
    // empty id when none is shown, which matches no draft.
    const auto shownStudioDraft = [this] {
        for (auto* page : window->findChildren<editors::DraftStudioPage*>())
            if (page->isVisible())
                return page->state().draft().id();
        return QString();
    };
    // A second draft is opened first, so there is a wrong one to return to. With a single draft,
    // Close could lead to the last or the first and the test would not notice.
    window->open(other);
    test::settleEvents();
    PublicationReviewPage* review = postNow(mine);
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value(), 10000);
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(button("review.allowRetry")->isVisibleTo(window.get()), 20000);
    QString asked;
    answerNextMessageBox(QStringLiteral("Allow another attempt"), &asked);
    click(QStringLiteral("review.allowRetry"));
    // Waits for the fresh review to end before the page is closed. The message is checked
    // separately below, once the window has its activation back.
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() && !review->isReviewing(), 10000);
    // A desktop gives the window back its activation when the message box closes; the offscreen
    // platform does not, and without it no widget has the keys.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_FALSE(review->message().has_value()) << review->message()->toStdString();
    EXPECT_TRUE(button("review.primary")->isEnabled());
    picture(QStringLiteral("x-allowed-retry.png"));
    click(QStringLiteral("route.close"));
    test::settleEvents();
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(shownStudioDraft(), mine.id());
    EXPECT_EQ(postsSent(), 1) << "Close sends nothing";

    // The studio the writer is back in posts the draft.
    auto* actions = window->findChild<editors::DraftPublishingActions*>();
    ASSERT_NE(actions, nullptr);
    // Presses the button of the studio as it stands. postNow() would open the draft again first
    // and so hide a studio that still held the draft as it was before the attempt.
    ASSERT_TRUE(test::clickOn(actions->postNowButton()));
    test::settleEvents();
    EXPECT_FALSE(ws->error().has_value()) << ws->error()->toStdString();
    review = window->findChild<PublicationReviewPage*>();
    ASSERT_NE(review, nullptr);
    // Waits for the button as well as the plan, because the next step presses it and a plan can be
    // on the page while the button is disabled.
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() && button("review.primary")->isEnabled(), 10000);
    postAgainAfterTheSpacing();
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    EXPECT_EQ(postsSent(), 2);
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on X"));
    EXPECT_EQ(shownStudioDraft(), mine.id());
    // The keys stay in the studio the writer is back in, not on the window's toolbar.
    auto* studio = window->findChild<editors::DraftStudioPage*>();
    QTRY_VERIFY_WITH_TIMEOUT(studio->isAncestorOf(QApplication::focusWidget()), 5000);
}

// A thread is stored as one text with separators between the posts. After posting, the studio has
// to show separate read-only posts, count only their own characters, and copy them without the
// separators. All of this is checked twice, right after posting and after leaving the page and
// coming back.
TEST_F(PublicationReview, APostedThreadShowsInTheStudioAsItsPostsAndNeverItsMarkers)
{
    connectX();
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    // Three posts of 58, 54 and 41 characters: 153 in all.
    const QStringList posts{QStringLiteral("Harbour photos from the morning walk, fog over the cranes."),
                            QStringLiteral("The first ferry left at six, its deck lights still on."),
                            QStringLiteral("The full set goes up on the blog tonight.")};
    const WorkspaceRecord thread = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Harbour morning")},
                                                                 {QStringLiteral("platform"), QStringLiteral("x")},
                                                                 {QStringLiteral("format"), QStringLiteral("thread")},
                                                                 {QStringLiteral("content"), posts.join(XThreadText::separator)}});
    PublicationReviewPage* review = postNow(thread);
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    click(QStringLiteral("review.primary"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    // One request per post, all served by the single answer set above. The job clock is not moved
    // on, so the spacing between posts on one account doesn't hold up the posts within a thread.
    EXPECT_EQ(postsSent(), 3);
    ASSERT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on X"));

    // Everything the window shows as text, in every kind of field and label.
    auto shownWords = [&] {
        QStringList words;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window.get()))
                continue;
            // A plain text edit is not a kind of QTextEdit in Qt, so both have to be asked for.
            // Buttons are included too, so that a marker could not slip by in a control's caption.
            if (auto* label = qobject_cast<QLabel*>(widget))
                words << label->text();
            else if (auto* line = qobject_cast<QLineEdit*>(widget))
                words << line->text();
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
                words << plain->toPlainText();
            else if (auto* rich = qobject_cast<QTextEdit*>(widget))
                words << rich->toPlainText();
            else if (auto* pressed = qobject_cast<QAbstractButton*>(widget))
                words << pressed->text();
        }
        return words.join(QLatin1Char('\n'));
    };
    // The studio as the writer finds it after posting, and again after opening the draft later.
    auto expectPostedThread = [&](const char* when) {
        SCOPED_TRACE(when);
        test::settleEvents();
        ASSERT_EQ(window->page(), WorkspacePage::studio);
        auto* studio = window->findChild<editors::DraftStudioPage*>();
        ASSERT_NE(studio, nullptr);
        ASSERT_EQ(studio->state().draft().scheduleState(), ScheduleStatus::posted);
        const QString words = shownWords();
        // Looks through the visible words of the whole window, not just the editor, since a title,
        // a list entry or a preview could show the stored text as well.
        EXPECT_FALSE(words.contains(QStringLiteral("quillmere:x-reply"))) << words.toStdString();

        // One field per post, titled as the X editor titles them, with nothing to type into.
        StudioXPostEditor* editor = studio->findChild<editors::DraftPostText*>()->xEditor();
        ASSERT_NE(editor, nullptr) << "the posts show in the X editor";
        ASSERT_EQ(editor->fields().size(), 3);
        const QStringList titles{QStringLiteral("Opening post"), QStringLiteral("Follow-up reply 1"), QStringLiteral("Follow-up reply 2")};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(editor->fields()[i]->title(), titles[i]);
            EXPECT_EQ(editor->fields()[i]->text(), posts[i]);
            EXPECT_TRUE(editor->fields()[i]->textView()->editor()->isReadOnly()) << i;
            // The opening post is left out because only the follow-up replies can be removed. In a
            // posted thread even their buttons are hidden.
            if (i > 0)
                EXPECT_FALSE(editor->removeButton(i)->isVisibleTo(window.get())) << i;
        }
        EXPECT_FALSE(editor->addReplyButton()->isVisibleTo(window.get()));
        EXPECT_FALSE(find<StudioFilterMenu>(QStringLiteral("draft.format"))->isEnabled());
        // 58 + 54 + 41 = 153: the posts' own characters. Counting the stored text would add the
        // separators between them.
        EXPECT_EQ(find<QLabel>(QStringLiteral("draft.characters"))->text(), QStringLiteral("153 characters"));
        EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("draft.save"))->isEnabled());
        EXPECT_TRUE(visible(QStringLiteral("draft.settled")));

        // Keys in a post change nothing: the words are the posts that went out.
        QTextEdit* second = editor->fields()[1]->textView()->editor();
        // A text edit takes the mouse on its viewport, so the click goes there while the keys go
        // to the editor itself.
        ASSERT_TRUE(test::clickOn(second->viewport()));
        ASSERT_TRUE(test::typeText(second, QStringLiteral(" more")));
        // The stored content still has its separators; only what is shown leaves them out. Both
        // the studio and the window must stay clean, or the writer would be asked about changes
        // they never made.
        EXPECT_EQ(studio->state().value(QStringLiteral("content")), posts.join(XThreadText::separator));
        EXPECT_FALSE(studio->state().isDirty());
        EXPECT_FALSE(window->dirty());

        // "Copy text" puts the posts with a blank line between them on the clipboard.
        QApplication::clipboard()->clear();
        // The clipboard is emptied just before, so the second run can't pass on what the first one
        // copied.
        click(QStringLiteral("draft.copy"));
        EXPECT_EQ(QApplication::clipboard()->text(), posts.join(QStringLiteral("\n\n")));
    };
    expectPostedThread("after posting");
    // Three posts with no limit on their height could force the window to grow. It must still have
    // the size given in prepare().
    EXPECT_EQ(window->size(), QSize(1280, 720));
    picture(QStringLiteral("x-thread-posted-studio.png"));

    // Away and back: the studio shows the posted draft it holds the same way.
    click(QStringLiteral("page.Workspace"));
    click(QStringLiteral("page.Writing studio"));
    expectPostedThread("shown again");
}

// A Reddit plan names everything that goes out: the subreddit, the post's title, its flair and text.
TEST_F(PublicationReview, ARedditPlanShowsItsTitleAndFlair)
{
    SocialPublishPlan plan;
    plan.platform = SocialPlatform::reddit;
    plan.accountName = QStringLiteral("ada_quill");
    plan.title = QStringLiteral("Small tools win");
    plan.posts = {QStringLiteral("Why the small ones last.")};
    plan.subreddit = QStringLiteral("books");
    plan.flair = QStringLiteral("discussion-1");
    QWidget card;
    card.resize(920, 400);
    auto* layout = new QVBoxLayout(&card);
    // The draft supplies the platform and text, while the title, subreddit and flair come from the
    // plan. The draft's own title is "Small tools", so finding "Small tools win" shows that the
    // plan's title is used.
    publishing::fillReviewPlanCard(layout, plan, std::nullopt, draft(QStringLiteral("reddit"), plan.posts.first()));
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // The card is a window of its own and not part of the workspace window. isVisibleTo() then
    // goes up no further than the card, which show() has made visible, so the shared helper works
    // here too.
    const QStringList shown = shownTexts(card);
    for (const QString& expected : {QStringLiteral("r/books"), QStringLiteral("Small tools win"),
                                    QStringLiteral("Flair: discussion-1"), QStringLiteral("Why the small ones last.")})
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString() << " in " << shown.join(QStringLiteral(" | ")).toStdString();
    card.grab().save(test::outputFolder(QStringLiteral("publishing")) + QStringLiteral("/reddit-plan-card.png"));
}

// The quick X post's "Review on X" answers Return once the keys bring the focus to it.
TEST_F(PublicationReview, ReturnOnAFocusedReviewOnXOpensTheReview)
{
    connectX();
    click(QStringLiteral("quickX.open"));
    test::settleEvents();
    auto* text = find<QPlainTextEdit>(QStringLiteral("quickX.text"));
    ASSERT_NE(text, nullptr);
    // The field must have the focus from the start, as nothing is clicked here. The test uses the
    // keyboard alone from this point to the review.
    ASSERT_TRUE(test::waitForFocus(text));
    ASSERT_TRUE(test::typeText(text, QStringLiteral("Harbour photos.")));
    auto* review = button("quickX.review");
    // At most eight Tabs are allowed, so the button has to be near the text and not at the end of
    // a round through the whole window. This also needs Tab to leave the text field and not be
    // typed into it.
    ASSERT_TRUE(test::tabTo(review, 8));
    ASSERT_TRUE(test::pressKey(review, Qt::Key_Return));
    test::settleEvents();
    auto* page = window->findChild<PublicationReviewPage*>();
    ASSERT_NE(page, nullptr) << "Return on Review on X opens the review";
    // Either outcome will do, because the test is about the key opening the page. Waiting for it
    // means that the review is over before the window is taken down.
    QTRY_VERIFY_WITH_TIMEOUT(page->plan() || page->message(), 10000);
}
