// The built window, started offscreen on a workspace with overdue queued posts of every platform,
// settles them with its due-post runner: X and LinkedIn go out to TLS fakes on 127.0.0.1 (the
// connections from the test keyring, the hosts from the endpoints file), Instagram and Reddit
// become due for review, a post three hours late and a TikTok post without its reviewed choices
// fail, and each reminder reaches a fake notification service on the private session bus. A later
// pass sends nothing twice.

#include "base/Json.h"
#include "platform/notifications/Notifications.h"
#include "platform/secrets/SecretStore.h"
#include "scheduling/DuePosts.h"
#include "scheduling/ScheduleReminders.h"
#include "support/DraftFixture.h"
#include "support/SocialEndToEnd.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeXService.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

using namespace quillmere;

namespace {

// Stands in for the desktop's notification service and keeps each summary it is sent. Notify is a
// slot with the argument types of the freedesktop interface, because registerObject exports the
// slots and a call is matched by its signature.
class RecordingNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList titles;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        titles << summary;
        // The specification asks for an id above zero. The title is appended first, so the first
        // id is 101.
        return 100 + uint(titles.size());
    }
};

class DuePostsEndToEnd : public test::DraftFixture {
protected:
    test::FakeXService x{true};
    test::FakeLinkedInService linkedIn{true};
    test::TempFolder files;
    KeyringSecretStore keyring;
    QString endpoints;

    void SetUp() override
    {
        DraftFixture::SetUp();
        // Skipping here also skips the test body, while TearDown still runs, so whatever was
        // stored before the skip is removed as well.
        if (!test::storeEndToEndAccounts(keyring))
            GTEST_SKIP() << "no keyring answers outside scripts/run-tests.sh";
        x.answerPosts({{QStringLiteral("tweets-created.json"), 201}});
        x.answerArticleDraft();
        x.answerArticlePublish();
        linkedIn.answerPost(QStringLiteral("posts-created.json"), 201, "urn:li:share:7405837012345678901");
        endpoints = files.file(QStringLiteral("endpoints.json"));
        ASSERT_TRUE(test::writeEndpoints(endpoints, {&x, &linkedIn}));
    }

    void TearDown() override
    {
        test::removeEndToEndAccounts(keyring);
        DraftFixture::TearDown();
    }

    // Uses the real time, since the program under test is another process with its own clock. The
    // four fields set here replace those of the same name in `extra`, and the id in the text keeps
    // the posts' contents distinct.
    WorkspaceRecord overdue(const QString& id, const QString& platform, qint64 late, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("id"), id);
        extra.insert(QStringLiteral("platform"), platform);
        extra.insert(QStringLiteral("content"), QString(QStringLiteral("Harbour lights at dusk, ") + id + QLatin1Char('.')));
        extra.insert(QStringLiteral("schedule"),
                     QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")},
                                 {QStringLiteral("slotAt"), workspaceTimestamp(QDateTime::currentDateTimeUtc().addSecs(-late))}});
        return postDraft(extra);
    }

    QJsonObject schedule(const QString& id)
    {
        // The program writes the workspace folder from its own process, so the test's copy has to
        // be read again before each look.
        workspace->reload();
        return stored(id).schedule();
    }

    // Matches the method and the whole path, so the article requests are not counted as posts.
    static int posts(const std::vector<test::RecordedRequest>& requests, const QString& path)
    {
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&](const test::RecordedRequest& r) { return r.method == "POST" && r.path == path; }));
    }
};

TEST_F(DuePostsEndToEnd, TheWindowSettlesOverduePostsOfEveryPlatformOnce)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // A second connection owns the service name, so finish() can close it by name and leave the
    // shared session connection open.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("due-notify"));
    RecordingNotificationService notifications;
    // Registering fails while another owner holds the name. If it is not free in time the test is
    // skipped, as the reminders would go to that owner.
    if (!test::waitUntil([&] { return serviceBus.registerService(DBusNotifications::service); }))
        GTEST_SKIP() << "a notification service already runs on this bus";
    ASSERT_TRUE(serviceBus.registerObject(DBusNotifications::path, &notifications, QDBusConnection::ExportAllSlots));

    // Both switches are stored before the program starts, so its first pass already finds them on.
    workspace->set(QStringLiteral("autoPost"), true);
    workspace->set(scheduling::scheduleNotificationsKey, true);
    overdue(QStringLiteral("x-due"), QStringLiteral("x"), 60);
    // The destination is given in full, because a LinkedIn post without a usable one is failed
    // before its review.
    overdue(QStringLiteral("li-due"), QStringLiteral("linkedin"), 90,
            {{QStringLiteral("linkedinDestination"),
              QJsonObject{{QStringLiteral("kind"), QStringLiteral("personal")}, {QStringLiteral("urn"), QStringLiteral("urn:li:person:abc")},
                          {QStringLiteral("memberId"), QStringLiteral("abc")}, {QStringLiteral("name"), QStringLiteral("Writer")}}}});
    overdue(QStringLiteral("insta"), QStringLiteral("instagram"), 7200);
    overdue(QStringLiteral("reddit"), QStringLiteral("reddit"), 60);
    overdue(QStringLiteral("x-late"), QStringLiteral("x"), 4 * 3600);
    overdue(QStringLiteral("tiktok"), QStringLiteral("tiktok"), 60);
    // An X post linking an article not yet out: the article goes first, then the post.
    const WorkspaceRecord essay = put(QStringLiteral("article"), {{"title", "The harbour"}, {"body", "The pier reopened."},
                                                                 {"platform", "x"}, {"state", "draft"}},
                                      projectID);
    overdue(QStringLiteral("x-article"), QStringLiteral("x"), 30, {{QStringLiteral("xArticleID"), essay.id()}});

    QProcess program;
    // The environment is inherited so that the program finds the same session bus. The variables
    // set after it point the program at the test's workspace and endpoints and keep its data and
    // settings in the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder.path());
    env.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), endpoints);
    env.insert(QStringLiteral("XDG_DATA_HOME"), files.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), files.file(QStringLiteral("config")));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(files.path());
    program.start(test::programPath(), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));

    // Waits for the three posts that go out and for four reminders: two reviews and two failures.
    // The count is a lower bound, so an extra reminder does not hang the wait but shows up in the
    // exact list at the end.
    const auto settled = [&] {
        for (const char* id : {"x-due", "li-due", "x-article"}) {
            if (schedule(QString::fromLatin1(id)).value("status").toString() != QLatin1String("posted"))
                return false;
        }
        return notifications.titles.size() >= 4;
    };
    // The first pass runs as the window opens; one runner period is 10 s.
    const bool done = test::waitUntil(settled, 20000);
    // Used on both ways out of the test. The program has exited, or 20 s have passed, before the
    // bus name is given up and the connection closed.
    const auto finish = [&] {
        ::kill(pid_t(program.processId()), SIGTERM);
        program.waitForFinished(20000);
        serviceBus.unregisterService(DBusNotifications::service);
        QDBusConnection::disconnectFromBus(QStringLiteral("due-notify"));
    };
    if (!done) {
        // FAIL returns from the test, so the program is stopped first; its error output can then
        // be read up to its end.
        finish();
        FAIL() << "x-due: " << json::write(schedule("x-due")).constData() << "\nli-due: "
               << json::write(schedule("li-due")).constData() << "\n"
               << notifications.titles.join(u'|').toStdString() << "\n"
               << program.readAllStandardError().constData();
    }

    EXPECT_EQ(schedule("insta").value("status"), QJsonValue("due"));
    EXPECT_EQ(schedule("reddit").value("status"), QJsonValue("due"));
    EXPECT_EQ(schedule("x-late").value("status"), QJsonValue("failed"));
    EXPECT_EQ(schedule("x-late").value("error").toString(), scheduling::due_posts::missedSentence);
    EXPECT_EQ(schedule("tiktok").value("status"), QJsonValue("failed"));
    EXPECT_EQ(schedule("tiktok").value("error").toString(), scheduling::due_posts::tikTokConsentSentence);

    // One more runner period: nothing goes out or is reminded twice.
    test::waitUntil([] { return false; }, 11000);
    // The condition above is never true, so the wait lasts its full 11 s, one second more than a
    // period. The program is stopped before the counting, so that no request arrives between two
    // checks.
    finish();
    // Two posts reach X, x-due and x-article; x-late fails unsent.
    EXPECT_EQ(posts(x.requests(), QStringLiteral("/2/tweets")), 2);
    EXPECT_EQ(posts(x.requests(), QStringLiteral("/2/articles/draft")), 1);
    EXPECT_EQ(posts(x.requests(), QStringLiteral("/2/articles/%1/publish").arg(test::FakeXService::articleDraftID)), 1);
    workspace->reload();
    EXPECT_EQ(stored(essay.id())[QStringLiteral("state")], QStringLiteral("published"));
    EXPECT_EQ(posts(linkedIn.requests(), QStringLiteral("/rest/posts")), 1);
    QStringList titles = notifications.titles;
    // The titles are compared without regard to the order in which the reminders arrived.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Check your TikTok post"), QStringLiteral("Check your X post"),
                                   QStringLiteral("Review your Instagram post"), QStringLiteral("Review your Reddit post")}));
}

} // namespace

#include "DuePostsEndToEndTest.moc"
