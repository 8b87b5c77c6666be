// quillmere-signin: the newsletter service's sign-in page in a window of its own. The one program
// that loads the web engine. Its profile is off the record (nothing is written to disk); it keeps
// to the service's hosts and the two identity providers, opens no other window (a page meant for
// a new window opens in this one, on the same hosts), downloads nothing and grants no permission.
// Once the service has set a session cookie and its profile answers as signed in with the cookies
// of that moment, it writes the service's cookies to its standard output, which must be the pipe of
// the program that started it, and ends. Closing the window without signing in ends it with exit
// code 3; a page that cannot load (no connection, a refused certificate) ends it with exit code 4.
// The command line and the environment cannot add browser switches or name a helper program: the
// arguments given are ignored and the variables that could are dropped before the engine starts.

#include "newsletters/NewsletterSession.h"
#include "newsletters/Substack.h"
#include "platform/http/ServiceEndpoints.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMap>
#include <QNetworkCookie>
#include <QPointer>
#include <QShortcut>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <utility>
#include <vector>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::newsletters;

namespace {

constexpr int signedIn = 0;
constexpr int refused = 2;
constexpr int closedWithoutSignIn = 3;
constexpr int couldNotLoad = 4;

void say(const char* sentence)
{
    std::fputs(sentence, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool serviceDomain(QString domain)
{
    if (domain.startsWith(QLatin1Char('.')))
        domain = domain.mid(1);
    const QString mainHost = SubstackAddresses::mainHost();
    return domain == mainHost || domain.endsWith(QString(QLatin1Char('.') + mainHost));
}

// Whether the authority issued the certificate: the issuer is the authority's subject and the
// signature checks out with the authority's key.
bool issuedBy(const QSslCertificate& certificate, const QSslCertificate& authority)
{
    const QByteArray leafBytes = certificate.toDer();
    const QByteArray authorityBytes = authority.toDer();
    const auto* leafData = reinterpret_cast<const unsigned char*>(leafBytes.constData());
    const auto* authorityData = reinterpret_cast<const unsigned char*>(authorityBytes.constData());
    X509* leaf = d2i_X509(nullptr, &leafData, long(leafBytes.size()));
    X509* issuer = d2i_X509(nullptr, &authorityData, long(authorityBytes.size()));
    bool issued = false;
    if (leaf && issuer && X509_check_issued(issuer, leaf) == X509_V_OK) {
        EVP_PKEY* key = X509_get0_pubkey(issuer);
        issued = key && X509_verify(leaf, key) == 1;
    }
    X509_free(leaf);
    X509_free(issuer);
    return issued;
}

class SignInPage final : public QWebEnginePage {
public:
    SignInPage(QWebEngineProfile* profile, QList<QSslCertificate> testAuthority)
        : QWebEnginePage(profile)
        , m_testAuthority(std::move(testAuthority))
    {
        connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
            // Only the authority a test's endpoints file names, for hosts it sends to loopback.
            const QList<QSslCertificate> chain = error.certificateChain();
            const bool trusted = !chain.isEmpty()
                && std::any_of(m_testAuthority.cbegin(), m_testAuthority.cend(),
                               [&](const QSslCertificate& authority) { return issuedBy(chain.first(), authority); });
            if (trusted)
                error.acceptCertificate();
            else
                error.rejectCertificate();
        });
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
    }

    static bool allowed(const QUrl& url) { return SubstackAddresses::loginAddress(url.toString(QUrl::FullyEncoded)); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return allowed(url); }
    // A page meant for a new window (a popup, a link to "_blank") opens in this one when its address
    // is allowed; the stand-in page only learns where it was to go and never loads anything.
    QWebEnginePage* createWindow(WebWindowType) override;

private:
    QList<QSslCertificate> m_testAuthority;
};

class NewWindowStandIn final : public QWebEnginePage {
public:
    NewWindowStandIn(QWebEngineProfile* profile, SignInPage* opener)
        : QWebEnginePage(profile, opener)
        , m_opener(opener)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !std::exchange(m_taken, true)) {
            if (SignInPage::allowed(url))
                m_opener->load(url);
            deleteLater();
        }
        return false;
    }

private:
    SignInPage* m_opener;
    bool m_taken = false;
};

QWebEnginePage* SignInPage::createWindow(WebWindowType)
{
    return new NewWindowStandIn(profile(), this);
}

// Whether the profile the service answered with is a signed-in account's (a visitor's has no id).
bool namesAccount(const QJsonObject& profile)
{
    try {
        return !Substack::remoteID(profile.value(QStringLiteral("id"))).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

// Whether a load failed for want of the page (the network, the name, the certificate), not because
// the page itself stopped it or a navigation was refused.
bool unreachable(const QWebEngineLoadingInfo& loading)
{
    if (loading.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return false;
    switch (loading.errorDomain()) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::CertificateErrorDomain:
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain: return true;
    default: return false;
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Built with AddressSanitizer (make test-asan): the web engine's own teardown of a page deletes an
// object through a pointer to a smaller type, which the sanitizer reports as a new/delete type
// mismatch inside libQt6WebEngineCore and aborts on, ending every sign-in as it closes. That
// library is not ours and is not instrumented, and the sanitizer has no suppression by library for
// this report, so this one check is off in this program alone; ASAN_OPTIONS can still turn it on.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv)
{
    // Never outlive the program that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return refused;
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0 || !S_ISFIFO(output.st_mode)) {
        say("quillmere-signin hands the sign-in only to Quillmere, through a pipe.");
        return refused;
    }
    for (const char* name : {"QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_PROCESS_PATH", "QTWEBENGINE_REMOTE_DEBUGGING",
                             "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME", "BROWSER"})
        ::unsetenv(name);

    ServiceEndpoints endpoints;
    try {
        endpoints = ServiceEndpoints::fromEnvironment();
    } catch (const EndpointsError& error) {
        say(error.what());
        return refused;
    }
    // The engine's own switches, and only these: hosts an endpoints file sends to loopback.
    std::vector<QByteArray> arguments{argc > 0 ? QByteArray(argv[0]) : QByteArray("quillmere-signin")};
    QList<QSslCertificate> testAuthority;
    const QString mainHost = SubstackAddresses::mainHost();
    const std::optional<QUrl> mainTarget = endpoints.targetFor(mainHost);
    const std::optional<QUrl> publicationTarget = endpoints.targetFor(QString(QStringLiteral("www.") + mainHost));
    QStringList rules;
    if (mainTarget)
        rules << QStringLiteral("MAP %1 %2:%3").arg(mainHost, mainTarget->host()).arg(mainTarget->port(443));
    if (publicationTarget)
        rules << QStringLiteral("MAP *.%1 %2:%3").arg(mainHost, publicationTarget->host()).arg(publicationTarget->port(443));
    if (!rules.isEmpty()) {
        // The engine takes its switches from this variable (quoted, as it splits on spaces); only
        // this program's own are in it.
        const QByteArray switches = QByteArray("--host-resolver-rules=\"") + rules.join(QLatin1Char(',')).toLatin1() + '"';
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.constData(), 1);
        testAuthority = QSslCertificate::fromData(endpoints.settings().value(QStringLiteral("signInAuthority")).toString().toLatin1());
    }
    std::vector<char*> pointers;
    for (QByteArray& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = int(arguments.size());

    QApplication application(count, pointers.data());
    QApplication::setApplicationName(QStringLiteral("quillmere-signin"));

    // Off the record: no storage name, so cookies, cache and site data stay in memory.
    QWebEngineProfile profile;
    profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, [](QWebEngineDownloadRequest* download) { download->cancel(); });

    QMap<QString, SubstackCookie> cookies; // name, domain and path -> cookie
    const auto keyOf = [](const QNetworkCookie& cookie) {
        const QString name = QString::fromLatin1(cookie.name());
        const QString domain = cookie.domain();
        const QString path = cookie.path();
        return QStringList{name, domain, path}.join(QLatin1Char('\n'));
    };
    bool probing = false;
    bool probeAgain = false;
    bool handed = false;
    const auto handOver = [&] {
        QList<SubstackCookie> kept = cookies.values();
        if (!holdsSignIn(kept))
            return;
        const QByteArray text = encodeCookies(kept) + '\n';
        qsizetype written = 0;
        while (written < text.size()) {
            const ssize_t step = ::write(STDOUT_FILENO, text.constData() + written, size_t(text.size() - written));
            if (step <= 0) {
                QApplication::exit(refused);
                return;
            }
            written += step;
        }
        handed = true;
        QApplication::exit(signedIn);
    };
    // A session cookie alone is no sign-in (the service gives visitors one too): the profile,
    // read with the cookies the page holds now, must answer with an account.
    SignInPage probe(&profile, testAuthority);
    const QUrl profileAddress = ServiceEndpoints::address(ServiceEndpoints::Service::substack, QStringLiteral("/api/v1/user/profile/self"));
    std::function<void()> confirm;
    confirm = [&] {
        if (handed)
            return;
        if (probing) {
            probeAgain = true;
            return;
        }
        probing = true;
        probeAgain = false;
        probe.load(profileAddress);
    };
    // Every handler below reads the locals above by reference. They hang on this object, made after
    // those locals and so gone before any of them: a cookie the store reports, a timer that fires or
    // a page's answer that arrives while the program winds down (the pages and the profile are
    // still being taken apart) finds no handler instead of a local already destroyed.
    QObject handlers;
    const QPointer<QObject> live(&handlers);
    QObject::connect(&probe, &QWebEnginePage::loadFinished, &handlers, [&, live](bool) {
        probe.toPlainText([&, live](const QString& text) {
            // A text that arrives after the handlers are gone is dropped.
            if (!live)
                return;
            const QJsonObject account = QJsonDocument::fromJson(text.toUtf8()).object();
            probing = false;
            if (namesAccount(account) && holdsSignIn(cookies.values()))
                handOver();
            else if (probeAgain)
                confirm();
        });
    });
    QWebEngineCookieStore* store = profile.cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &handlers, [&](const QNetworkCookie& cookie) {
        if (!serviceDomain(cookie.domain()))
            return;
        std::optional<QDateTime> expires;
        if (!cookie.isSessionCookie())
            expires = cookie.expirationDate().toUTC();
        cookies.insert(keyOf(cookie), SubstackCookie{cookie.name(), cookie.value(), cookie.domain(),
                                                     cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path(), expires});
        if (cookie.name() == "substack.sid" || cookie.name() == "connect.sid") {
            // The service sets its other cookies in the same answer: take them along.
            QTimer::singleShot(300, &handlers, [&] { confirm(); });
        }
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &handlers,
                     [&](const QNetworkCookie& cookie) { cookies.remove(keyOf(cookie)); });

    SignInPage page(&profile, testAuthority);
    QWebEngineView view;
    view.setPage(&page);
    view.setWindowTitle(QStringLiteral("Sign in to Substack"));
    view.resize(960, 680);
    auto* close = new QShortcut(QKeySequence::Close, &view);
    QObject::connect(close, &QShortcut::activated, &view, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &view);
    QObject::connect(escape, &QShortcut::activated, &view, &QWidget::close);
    QObject::connect(&page, &QWebEnginePage::loadingChanged, &page, [&](const QWebEngineLoadingInfo& loading) {
        if (!unreachable(loading) || handed)
            return;
        say("Substack sign-in couldn’t load. Check your connection and reopen sign-in.");
        QApplication::exit(couldNotLoad);
    });
    page.load(ServiceEndpoints::address(ServiceEndpoints::Service::substack, QStringLiteral("/sign-in")));
    view.show();
    const int code = application.exec();
    if (handed)
        return signedIn;
    return code == refused || code == couldNotLoad ? code : closedWithoutSignIn;
}
