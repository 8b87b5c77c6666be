// The sign-in program run for real, offscreen, against a fake sign-in page over TLS: the session
// cookie reaches the keyring through the session, nothing of the sign-in is written to a profile
// folder, and the main program never links the web engine.

#include "newsletters/NewsletterSession.h"
#include "newsletters/SubstackSignIn.h"

#include "support/ErrorText.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"
#include "support/fakes/MemorySecretStore.h"

#include "platform/jobs/KeyGate.h"
#include "platform/process/ProcessRunner.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::newsletters;
using namespace std::chrono_literals;

namespace {

const QByteArray signInPage = R"(<!doctype html><html><head><title>Sign in</title></head><body>
<form id="f" method="post" action="/login"><input name="email" value="ada@example.com"></form>
<script>document.getElementById('f').submit();</script></body></html>)";

// Every file below `folder` whose bytes contain `needle`.
QStringList filesHolding(const QString& folder, const QByteArray& needle)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

QString linkedLibraries(const QString& program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    ldd.waitForFinished(20000);
    return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

class SignInProgram : public ::testing::Test {
protected:
    SignInProgram()
    {
        server.on("GET", "/sign-in", [](const test::RecordedRequest&) {
            test::FakeResponse page = test::answer(200, signInPage);
            page.contentType = "text/html";
            return page;
        });
        server.on("POST", "/login", [](const test::RecordedRequest&) {
            test::FakeResponse page = test::answer(
                200, "<html><body>Welcome back</body></html>",
                {{"Set-Cookie", "substack.sid=s%3Asecret-session; Domain=.substack.com; Path=/; Secure; HttpOnly"},
                 {"Set-Cookie", "visit=1; Path=/; Secure"}});
            page.contentType = "text/html";
            return page;
        });
        // The profile answers with an account only to the session the sign-in gives.
        server.on("GET", "/api/v1/user/profile/self", [](const test::RecordedRequest& request) {
            // The session by its secret, however the browser writes its value in the header.
            if (!request.header("cookie").contains("secret-session"))
                return test::answer(401, R"({"error":"Not authorized"})");
            return test::answer(200, R"({"id":7,"name":"Ada Writer"})");
        });
        server.otherwise([](const test::RecordedRequest&) { return test::answer(404, "{}"); });
    }

    // Serves `html` as the sign-in page.
    void signInPageIs(const QByteArray& html, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        server.on("GET", "/sign-in", [html, headers](const test::RecordedRequest&) {
            test::FakeResponse page = test::answer(200, html, headers);
            page.contentType = "text/html";
            return page;
        });
    }

    // The paths the page asked for, as "METHOD host/path".
    QStringList visited() const
    {
        QStringList paths;
        for (const auto& request : server.requests())
            paths << QString::fromLatin1(request.method) + QLatin1Char(' ') + QString::fromLatin1(request.header("host")) + request.path;
        return paths;
    }

    // The environment of a run: a private home, the fake's endpoints and its authority.
    QProcessEnvironment environment()
    {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        QString authority;
        for (const QSslCertificate& certificate : server.authority())
            authority += QString::fromLatin1(certificate.toPem());
        variables.insert(QStringLiteral("QUILLMERE_ENDPOINTS"),
                         server.writeEndpointsFile(endpointsFolder.path(), {QStringLiteral("substack.com"), QStringLiteral("*.substack.com")},
                                                   QJsonObject{{QStringLiteral("signInAuthority"), authority}}));
        variables.insert(QStringLiteral("HOME"), home.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            variables.insert(QString::fromLatin1(name), home.path() + QLatin1Char('/') + QString::fromLatin1(name));
        variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        variables.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // Switches from outside never reach the engine.
        variables.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--remote-debugging-port=9"));
        return variables;
    }

    test::FakeHttpServer server{{.tls = true, .names = {QStringLiteral("substack.com"), QStringLiteral("writer.substack.com")}}};
    test::TempFolder endpointsFolder;
    test::TempFolder home;
    MemorySecretStore secrets;
    HttpClient http;
    std::shared_ptr<JobClock> clock = std::make_shared<SteadyJobClock>();
    SubstackSession session{http, secrets, clock, KeyGate(clock), [] { return QDateTime::currentDateTimeUtc(); },
                            std::make_unique<KeyringSubstackCookies>(secrets)};
    LinuxProcessRunner processes;
};

} // namespace

TEST_F(SignInProgram, TheSessionCookieReachesTheKeyringAndNoProfileFolderIsWritten)
{
    ASSERT_FALSE(signInProgram().isEmpty());
    EXPECT_TRUE(test::await(signInThroughWebPage(processes, session, environment()), 90000));

    const auto stored = test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount));
    ASSERT_TRUE(stored);
    const QList<SubstackCookie> cookies = decodeCookies(*stored);
    ASSERT_EQ(cookies.size(), 2) << stored->toStdString();
    const auto sid = std::find_if(cookies.cbegin(), cookies.cend(), [](const SubstackCookie& c) { return c.name == "substack.sid"; });
    ASSERT_NE(sid, cookies.cend());
    EXPECT_EQ(sid->value, "s%3Asecret-session");
    EXPECT_EQ(sid->domain, ".substack.com");

    EXPECT_EQ(filesHolding(home.path(), "secret-session"), QStringList()) << "nothing of the sign-in on disk";
    QStringList written;
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file.contains(QLatin1String("QtWebEngine")) || file.contains(QLatin1String("quillmere-signin")))
            written << file;
    }
    EXPECT_EQ(written, QStringList()) << "an off-the-record profile keeps no folder";

    bool signedInPage = false;
    for (const auto& request : server.requests())
        signedInPage = signedInPage || (request.method == "POST" && request.path == QLatin1String("/login"));
    EXPECT_TRUE(signedInPage);
}

// The page keeps to the service: a script's jump to a host two labels below it or to an address
// with a port, and a redirect to such a host, are never followed; the sign-in on the page still
// completes. Every one of those addresses would reach the fake, so a followed one would show.
TEST_F(SignInProgram, ThePageNeverLeavesTheService)
{
    const QByteArray wandering = R"(<!doctype html><html><head><title>Sign in</title></head><body>
<form id="f" method="post" action="/login"><input name="email" value="ada@example.com"></form>
<script>
setTimeout(function () { location.href = "https://a.b.substack.com/steal"; }, 0);
setTimeout(function () { location.href = "https://substack.com:8443/steal"; }, 500);
setTimeout(function () { location.href = "/hop"; }, 1000);
setTimeout(function () { document.getElementById('f').submit(); }, 3000);
</script></body></html>)";
    signInPageIs(wandering);
    server.on("GET", "/hop", [](const test::RecordedRequest&) {
        return test::answer(302, {}, {{"Location", "https://a.b.substack.com/steal"}});
    });
    // Were it ever reached, this page would sign in too, so the run ends either way.
    server.on("GET", "/steal", [](const test::RecordedRequest&) {
        test::FakeResponse page = test::answer(200, "<html><body>Gone</body></html>",
                                               {{"Set-Cookie", "substack.sid=stolen; Domain=.substack.com; Path=/; Secure"}});
        page.contentType = "text/html";
        return page;
    });

    EXPECT_TRUE(test::await(signInThroughWebPage(processes, session, environment()), 90000));

    const QString paths = visited().join(QLatin1String(", "));
    EXPECT_FALSE(paths.contains(QLatin1String("/steal"))) << paths.toStdString();
    EXPECT_TRUE(visited().contains(QStringLiteral("GET substack.com/hop"))) << paths.toStdString();
    const auto stored = test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("stolen"));
    EXPECT_TRUE(stored->contains("secret-session"));
}

// A page meant for a new window (a popup, a link to "_blank") opens in the sign-in page when the
// service allows its address, so a sign-in that goes through one completes; one elsewhere stays shut.
TEST_F(SignInProgram, ANewWindowOpensInThePageOnTheSameHosts)
{
    signInPageIs(R"(<!doctype html><html><head><title>Sign in</title></head><body>
<a id="away" href="https://a.b.substack.com/steal" target="_blank">Away</a>
<script>
window.open("https://a.b.substack.com/steal");
setTimeout(function () { window.open("/popup"); }, 500);
</script></body></html>)");
    server.on("GET", "/popup", [](const test::RecordedRequest&) {
        test::FakeResponse page = test::answer(200, signInPage);
        page.contentType = "text/html";
        return page;
    });
    EXPECT_TRUE(test::await(signInThroughWebPage(processes, session, environment()), 90000));
    EXPECT_TRUE(visited().contains(QStringLiteral("GET substack.com/popup"))) << visited().join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(visited().join(QLatin1String(", ")).contains(QLatin1String("/steal")));
    const auto stored = test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("secret-session"));
}

// The service gives a visitor a session cookie before anyone signs in: the sign-in goes on until
// the profile answers with an account, and then hands over the signed-in session.
TEST_F(SignInProgram, AVisitorCookieIsNoSignIn)
{
    signInPageIs(R"(<!doctype html><html><head><title>Sign in</title></head><body>
<form id="f" method="post" action="/login"><input name="email" value="ada@example.com"></form>
<script>setTimeout(function () { document.getElementById('f').submit(); }, 2500);</script></body></html>)",
                 {{"Set-Cookie", "connect.sid=visitor; Domain=.substack.com; Path=/; Secure; HttpOnly"}});
    EXPECT_TRUE(test::await(signInThroughWebPage(processes, session, environment()), 90000));
    const auto stored = test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("secret-session")) << stored->toStdString();
    EXPECT_TRUE(visited().contains(QStringLiteral("POST substack.com/login"))) << visited().join(QLatin1String(", ")).toStdString();
}

// A sign-in page that cannot be reached ends the page with the sentence the sheet shows.
TEST_F(SignInProgram, AnUnreachablePageSaysSo)
{
    QProcessEnvironment variables = environment();
    {
        // A service that was there when the endpoints were written and is gone now.
        test::FakeHttpServer gone{{.tls = true, .names = {QStringLiteral("substack.com")}}};
        variables.insert(QStringLiteral("QUILLMERE_ENDPOINTS"),
                         gone.writeEndpointsFile(endpointsFolder.path(), {QStringLiteral("substack.com"), QStringLiteral("*.substack.com")}));
    }
    const QString failure = test::errorOf([&] { test::await(signInThroughWebPage(processes, session, variables), 90000); });
    EXPECT_EQ(failure, QStringLiteral("Substack sign-in couldn\u2019t load. Check your connection and reopen sign-in."));
    EXPECT_FALSE(test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount)));
}

TEST_F(SignInProgram, ItHandsTheSignInOnlyToAPipe)
{
    ProcessRequest request;
    request.program = signInProgram();
    request.environment = signInEnvironment(environment());
    request.standardOutputFile = home.file(QStringLiteral("out.txt"));
    request.timeLimit = 30s;
    const ProcessResult result = test::await(processes.run(request), 40000);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(server.requests().empty()) << "the page was never opened";
}

TEST(SignInLinking, OnlyTheSignInProgramLinksTheWebEngine)
{
    const QString main = test::programPath();
    ASSERT_FALSE(main.isEmpty());
    const QString window = linkedLibraries(main);
    ASSERT_TRUE(window.contains(QLatin1String("libQt6Core"))) << window.toStdString();
    EXPECT_FALSE(window.contains(QLatin1String("WebEngine"))) << "the window and --mcp run without the web engine";
    EXPECT_TRUE(linkedLibraries(signInProgram()).contains(QLatin1String("libQt6WebEngineCore")));
}
