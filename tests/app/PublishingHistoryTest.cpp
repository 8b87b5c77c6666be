// The publishing history as a writer reaches it: the Connections page's group, the latest attempts
// with their platform, status, error and links, and "Allow retry after checking…" with its question,
// which releases an unconfirmed attempt or puts the reason it cannot into the window's error line.
#include "support/QtWaits.h"
#include "WorkspaceWindowFixture.h"

#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioGroupBox.h"
#include "publishing/ui/PublishingHistory.h"
#include "publishing/ui/PublishingHistoryPage.h"
#include "support/RecordingNavigator.h"
#include "workspace/PublicationLease.h"

#include <QJsonArray>
#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>

using namespace quillmere;

namespace {

const QString checked = QStringLiteral("The author checked the platform and allowed another attempt.");

class PublishingHistory : public WindowTest {
protected:
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    // A publication record as the publishing engine leaves it; `urls` are its steps' links.
    WorkspaceRecord receipt(const QString& title, const QString& platform, const QString& status,
                            const QStringList& urls = {}, const QString& contentKind = QStringLiteral("post"),
                            const QString& error = {}, const QString& draftID = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("publication"), ws->projectID(), ws->now());
        QJsonArray steps;
        for (qsizetype index = 0; index < urls.size(); ++index)
            steps.append(QJsonObject{{QStringLiteral("id"), QString::number(100 + index)},
                                     {QStringLiteral("url"), urls.at(index)},
                                     {QStringLiteral("at"), QStringLiteral("2026-03-01T10:00:00.000Z")}});
        record.fields.insert(QStringLiteral("title"), title);
        record.fields.insert(QStringLiteral("platform"), platform);
        record.fields.insert(QStringLiteral("status"), status);
        record.fields.insert(QStringLiteral("contentKind"), contentKind);
        record.fields.insert(QStringLiteral("error"), error);
        record.fields.insert(QStringLiteral("steps"), steps);
        record.fields.insert(QStringLiteral("draftId"), draftID);
        return ws->withChanges([&] { return ws->put(record); });
    }

    // Goes to Connections and scrolls to its "Publishing history" group, below the cards.
    publishing::PublishingHistory* openHistory()
    {
        click(QStringLiteral("page.Connections"));
        test::settleEvents();
        publishing::PublishingHistory* history = nullptr;
        for (auto* candidate : window->findChildren<publishing::PublishingHistory*>(QStringLiteral("connections.history")))
            history = candidate->isVisible() ? candidate : history;
        EXPECT_NE(history, nullptr) << "the Connections page shows the history";
        if (!history)
            return nullptr;
        EXPECT_EQ(history->findChild<StudioGroupBox*>(QStringLiteral("history.group"))->title(),
                  QStringLiteral("Publishing history"));
        for (QWidget* around = history->parentWidget(); around; around = around->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(around))
                scroll->ensureWidgetVisible(history);
        test::settleEvents();
        return history;
    }

    // The receipt rows shown, by title, each with its label text, links and whether it offers the
    // retry.
    struct Row {
        QString label;
        QStringList links;
        QString error;
        QAbstractButton* retry = nullptr;
    };
    QMap<QString, Row> rows(QWidget& page) const
    {
        QMap<QString, Row> shown;
        for (QWidget* item : page.findChildren<QWidget*>(QStringLiteral("history.receipt"))) {
            if (!item->isVisibleTo(window.get()))
                continue;
            Row row;
            row.label = item->findChild<StudioPlatformLabel*>()->title();
            for (StudioExternalLink* link : item->findChildren<StudioExternalLink*>())
                row.links << link->text() + QStringLiteral(" ") + link->destination().toString();
            if (auto* error = item->findChild<QLabel*>(QStringLiteral("history.error")))
                row.error = error->text();
            row.retry = item->findChild<QAbstractButton*>(QStringLiteral("history.allowRetry"));
            shown.insert(item->findChild<QLabel*>(QStringLiteral("history.title"))->text(), row);
        }
        return shown;
    }

    void answerQuestion(const QString& choice, QString* asked)
    {
        test::answerNextMessageBoxWithKeys(window.get(), choice, asked);
    }
    // Presses a row's retry button and answers the question with `choice`.
    void allowRetry(QWidget& page, const QString& title, const QString& choice = QStringLiteral("Allow another attempt"))
    {
        QAbstractButton* retry = rows(page).value(title).retry;
        ASSERT_NE(retry, nullptr) << title.toStdString();
        QString asked;
        answerQuestion(choice, &asked);
        ASSERT_TRUE(test::clickOn(retry));
        QTRY_VERIFY(!asked.isEmpty());
        test::settleEvents();
        EXPECT_EQ(asked, QStringLiteral("Did you check the post on the platform?\nOnly allow a retry if you checked the "
                                        "connected account and the post is missing. An unconfirmed request can still "
                                        "have gone out."));
    }
    WorkspaceRecord stored(const QString& id) const
    {
        ws->reload();
        for (const WorkspaceRecord& record : ws->records())
            if (record.id() == id)
                return record;
        ADD_FAILURE() << "no record " << id.toStdString();
        return {};
    }
    void picture(const QString& name)
    {
        test::settleEvents();
        EXPECT_EQ(window->size(), QSize(1280, 720)) << name.toStdString();
        window->grab().save(test::outputFolder(QStringLiteral("publishing")) + QLatin1Char('/') + name);
    }
};

} // namespace

TEST_F(PublishingHistory, ConnectionsOpensTheHistoryWhichSaysWhenNothingWasPublished)
{
    publishing::PublishingHistory* page = openHistory();
    ASSERT_NE(page, nullptr);
    auto* empty = page->findChild<QLabel*>(QStringLiteral("history.empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("No publishing attempts yet."));
    picture(QStringLiteral("history-empty.png"));

    // It is part of the Connections page: Escape opens no other page and leaves none.
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    test::settleEvents();
    EXPECT_EQ(window->findChild<publishing::PublishingHistoryPage*>(), nullptr);
    EXPECT_EQ(window->page(), WorkspacePage::connections);
}

TEST_F(PublishingHistory, EachAttemptShowsItsPlatformStatusErrorAndOnlyItsSafeLinks)
{
    const QString web = QStringLiteral("https://x.com/i/web/status/");
    receipt(QStringLiteral("One post"), QStringLiteral("x"), QStringLiteral("published"), {web + "1"});
    receipt(QStringLiteral("A thread"), QStringLiteral("x"), QStringLiteral("published"),
            {web + "2", QStringLiteral("http://x.com/i/web/status/3"), QStringLiteral("https://me:pw@x.com/i/web/status/4"),
             web + "5"});
    receipt(QStringLiteral("Harbour piece"), QStringLiteral("x"), QStringLiteral("published"), {web + "6"},
            QStringLiteral("article"));
    receipt(QStringLiteral("Failed note"), QStringLiteral("linkedin"), QStringLiteral("failed"), {},
            QStringLiteral("post"), QStringLiteral("LinkedIn refused the post."));
    receipt(QStringLiteral("Half thread"), QStringLiteral("x"), QStringLiteral("partial"), {web + "7"});
    receipt(QStringLiteral("Lost reel"), QStringLiteral("instagram"), QStringLiteral("uncertain"));
    receipt(QStringLiteral("Running"), QStringLiteral("reddit"), QStringLiteral("publishing"));

    publishing::PublishingHistory* page = openHistory();
    ASSERT_NE(page, nullptr);
    const QMap<QString, Row> shown = rows(*page);
    ASSERT_EQ(shown.size(), 7);
    EXPECT_EQ(shown["One post"].label, "X · Published");
    EXPECT_EQ(shown["One post"].links, QStringList{"View post " + web + "1"});
    // The unsafe steps give no link; the others keep their places in the count.
    EXPECT_EQ(shown["A thread"].links, (QStringList{"View post 1 " + web + "2", "View post 4 " + web + "5"}));
    EXPECT_EQ(shown["Harbour piece"].label, "X article · Published");
    EXPECT_EQ(shown["Harbour piece"].links, QStringList{"View article " + web + "6"});
    EXPECT_EQ(shown["Failed note"].label, "LinkedIn · Failed");
    EXPECT_EQ(shown["Failed note"].error, "LinkedIn refused the post.");
    EXPECT_EQ(shown["Half thread"].label, "X · Partial");
    EXPECT_EQ(shown["Lost reel"].label, "Instagram · Uncertain");
    EXPECT_EQ(shown["Running"].label, "Reddit · Publishing");
    // Only an attempt nobody confirmed, or one still marked as running, can be released.
    for (const QString& title : shown.keys()) {
        const bool offers = title == "Lost reel" || title == "Running";
        EXPECT_EQ(shown[title].retry != nullptr, offers) << title.toStdString();
    }
    // The newest attempt comes first.
    QList<QWidget*> items = page->findChildren<QWidget*>(QStringLiteral("history.receipt"));
    std::sort(items.begin(), items.end(), [&](QWidget* a, QWidget* b) {
        return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
    });
    EXPECT_EQ(items.first()->findChild<QLabel*>(QStringLiteral("history.title"))->text(), "Running");
    picture(QStringLiteral("history-attempts.png"));

    // A link opens in the browser; Tab reaches the links and the buttons.
    QList<QUrl> opened;
    StudioLinks::setOpenerForTesting([&opened](const QUrl& url) { opened << url; });
    const auto restore = qScopeGuard([] { StudioLinks::setOpenerForTesting({}); });
    StudioExternalLink* first = nullptr;
    for (StudioExternalLink* link : page->findChildren<StudioExternalLink*>())
        first = link->destination().toString() == web + "1" ? link : first;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(test::clickOn(first));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(web + "1")});
    const QSet<QWidget*> stops = test::tabStops(*page);
    EXPECT_TRUE(stops.contains(first));
    EXPECT_TRUE(stops.contains(shown["Lost reel"].retry));
}

TEST_F(PublishingHistory, OnlyTheLatestFiftyAttemptsAreListed)
{
    for (int index = 0; index < 51; ++index)
        receipt(QStringLiteral("Attempt %1").arg(index), QStringLiteral("x"), QStringLiteral("failed"));
    publishing::PublishingHistory* page = openHistory();
    ASSERT_NE(page, nullptr);
    const QMap<QString, Row> shown = rows(*page);
    EXPECT_EQ(shown.size(), 50);
    EXPECT_FALSE(shown.contains("Attempt 0"));
    EXPECT_TRUE(shown.contains("Attempt 1"));
    EXPECT_TRUE(shown.contains("Attempt 50"));
}

TEST_F(PublishingHistory, AllowingAnotherAttemptReleasesTheUnconfirmedOnesAndSaysWhyNotOtherwise)
{
    const WorkspaceRecord thread = receipt(QStringLiteral("Three posts"), QStringLiteral("x"), QStringLiteral("uncertain"),
                                           {QStringLiteral("https://x.com/i/web/status/11")});
    const WorkspaceRecord article = add(QStringLiteral("article"), {{"title", "The harbour"}, {"body", "Words."},
                                                                    {"platform", "x"}, {"state", "uncertain"}});
    const WorkspaceRecord lost = receipt(QStringLiteral("The harbour"), QStringLiteral("x"), QStringLiteral("uncertain"), {},
                                         QStringLiteral("article"), {}, article.id());
    const WorkspaceRecord confirmed = receipt(QStringLiteral("Posted piece"), QStringLiteral("x"), QStringLiteral("uncertain"),
                                              {QStringLiteral("https://x.com/i/web/status/12")}, QStringLiteral("article"));
    const WorkspaceRecord busy = receipt(QStringLiteral("Busy one"), QStringLiteral("linkedin"), QStringLiteral("uncertain"));
    const WorkspaceRecord gone = receipt(QStringLiteral("Finished elsewhere"), QStringLiteral("x"), QStringLiteral("publishing"));
    publishing::PublishingHistory* page = openHistory();
    ASSERT_NE(page, nullptr);

    // Cancel changes nothing.
    allowRetry(*page, "Three posts", QStringLiteral("Cancel"));
    EXPECT_EQ(stored(thread.id())["status"], "uncertain");

    // A thread with one recorded post becomes partial, and keeps its one link.
    allowRetry(*page, "Three posts");
    EXPECT_EQ(stored(thread.id())["status"], "partial");
    EXPECT_EQ(stored(thread.id())["error"], checked);
    Row row = rows(*page).value("Three posts");
    EXPECT_EQ(row.label, "X · Partial");
    EXPECT_EQ(row.retry, nullptr);
    // The row says what is known: the writer's check, not a failure of a post that may be live.
    EXPECT_EQ(row.error, QStringLiteral("Never confirmed. You checked X and allowed another attempt."));
    EXPECT_EQ(row.links, QStringList{"View post https://x.com/i/web/status/11"});

    // An article X never confirmed fails, and the article is a draft again.
    allowRetry(*page, "The harbour");
    EXPECT_EQ(stored(lost.id())["status"], "failed");
    EXPECT_EQ(stored(article.id())["state"], "draft");
    EXPECT_EQ(stored(article.id())["articlePublicationError"], checked);
    test::settleEvents();
    EXPECT_EQ(rows(*page).value("The harbour").label, "X article · Not confirmed");
    EXPECT_EQ(rows(*page).value("The harbour").error, QStringLiteral("Never confirmed. You checked X and allowed another attempt."));

    // An article whose post X confirmed is not retried.
    allowRetry(*page, "Posted piece");
    EXPECT_EQ(ws->error().value_or(QString()),
              QStringLiteral("X already confirmed this article’s post ID. Open the published article instead of retrying."));
    EXPECT_EQ(stored(confirmed.id())["status"], "uncertain");
    ws->setError(std::nullopt);

    // While another attempt holds the publishing lock, nothing changes.
    {
        const PublicationLease held = ws->claimPublication();
        allowRetry(*page, "Busy one");
    }
    EXPECT_EQ(ws->error().value_or(QString()), QStringLiteral("Wait for the current publishing attempt to finish."));
    EXPECT_EQ(stored(busy.id())["status"], "uncertain");
    ws->setError(std::nullopt);

    // The attempt finished in another process after the list was drawn.
    QAbstractButton* stale = rows(*page).value("Finished elsewhere").retry;
    ASSERT_NE(stale, nullptr);
    {
        WorkspaceRecord finished = stored(gone.id());
        finished.fields.insert(QStringLiteral("status"), QStringLiteral("published"));
        QSignalBlocker quiet(ws.get());
        ws->withChanges([&] { ws->put(finished); });
    }
    QString asked;
    answerQuestion(QStringLiteral("Allow another attempt"), &asked);
    ASSERT_TRUE(test::clickOn(stale));
    QTRY_VERIFY(!asked.isEmpty());
    test::settleEvents();
    EXPECT_EQ(ws->error().value_or(QString()), QStringLiteral("Wait for the active publishing attempt to finish."));
    EXPECT_EQ(stored(gone.id())["status"], "published");
    picture(QStringLiteral("history-after-retries.png"));

    // The window shows the refusal; once the writer closes it, the keys are back on the page,
    // although the button answered went with its row.
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Wait for the active publishing attempt to finish."));
    ASSERT_TRUE(test::pressKey(alert, Qt::Key_Return));
    test::settleEvents();
    // The offscreen platform hands the activation back to no window; a desktop gives it back here.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* focused = window->focusWidget();
    EXPECT_TRUE(focused && page->isAncestorOf(focused));
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    test::settleEvents();
    EXPECT_EQ(window->findChild<publishing::PublishingHistoryPage*>(), nullptr);
}

// On a workspace whose records stay on disk, the history lists the latest fifty publication records
// of every project in the order the read lists hold them, leaving out a publication in the Trash
// and other kinds, and nothing reads every record.
TEST(PublishingHistoryList, OnAWorkspaceLeftOnDiskTheLatestFiftyAttemptsAreListedWithoutReadingEveryRecord)
{
    test::TempFolder folder;
    QStringList expected;
    {
        Workspace read(folder.path());
        ASSERT_FALSE(read.startupError().has_value());
        WorkspaceRecord project = WorkspaceRecord::newRecord("project", {}, read.now());
        project.setText("name", "Other");
        const QString other = read.save(project).id();
        const auto put = [&](const QString& kind, const QString& project, const QJsonObject& extra = {}) {
            WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project, read.now());
            record.fields.insert("title", "Attempt");
            record.fields.insert("platform", "x");
            record.fields.insert("status", "failed");
            for (auto it = extra.begin(); it != extra.end(); ++it)
                record.fields.insert(it.key(), it.value());
            read.put(record);
        };
        for (int index = 0; index < 52; ++index)
            put("publication", read.projectID());
        put("publication", other);
        put("publication", read.projectID(), {{"trashedAt", "2026-01-01T00:00:00.000Z"}});
        put("draft", read.projectID(), {{"content", "Not an attempt"}});
        for (const WorkspaceRecord& record : read.records())
            if (record.kind == "publication" && expected.size() < 50)
                expected << record.id();
    }
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    test::RecordingNavigator navigator(lazy);
    publishing::PublishingHistory history(navigator);
    QStringList shown;
    for (const QWidget* row : history.findChildren<QWidget*>("history.receipt"))
        shown << row->property("publicationID").toString();
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(lazy.recordsRead());
}
