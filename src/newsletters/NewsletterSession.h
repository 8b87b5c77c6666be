#pragma once
// The newsletter service's web session: the one client of Substack's web JSON API. It checks that
// every address is on the service's main host or one publication host below it (on the address as
// written: a parsed URL folds case and encodes names, which would let a look-alike pass), spaces
// its requests one second apart on the job clock (which runs through suspend) through the same
// per-key gate the publishing lanes use, attaches the sign-in cookies and browser-like headers,
// caps the answer at 5,000,000 bytes, and turns every failure into one sentence, marked uncertain
// when a changing request may have taken effect although nothing confirmed it.
// The sign-in cookies are a bearer credential: they live only in the desktop keyring (or, for a
// test workspace, in memory for the life of the process), never in a file.

#include "base/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/jobs/JobClock.h"
#include "platform/jobs/KeyGate.h"
#include "workspace/WorkspaceError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class SecretStore;
}

namespace quillmere::newsletters {

// A request whose outcome matters to the caller failed. `uncertain`: it may have taken effect on
// the service although it failed (only ever for a request that is not a GET).
class SubstackRequestError : public WorkspaceError {
public:
    SubstackRequestError(QString description, bool uncertain)
        : WorkspaceError(std::move(description))
        , m_uncertain(uncertain)
    {
    }
    bool uncertain() const noexcept { return m_uncertain; }

private:
    bool m_uncertain;
};

// One cookie the sign-in left: what the session needs to choose and send it.
struct SubstackCookie {
    QByteArray name;
    QByteArray value;
    QString domain;
    QString path;
    std::optional<QDateTime> expires;

    bool operator==(const SubstackCookie&) const = default;
};

// The cookies as the sign-in program hands them over and the keyring keeps them: a JSON array of
// {"name", "value", "domain", "path", "expires"?} objects. Unreadable entries are left out.
QByteArray encodeCookies(const QList<SubstackCookie>& cookies);
QList<SubstackCookie> decodeCookies(const QByteArray& text);
// Whether the cookies hold a sign-in: a cookie named "substack.sid" or "connect.sid".
bool holdsSignIn(const QList<SubstackCookie>& cookies);

// Where the sign-in cookies are kept.
class SubstackCookieStore {
public:
    virtual ~SubstackCookieStore() = default;
    virtual QCoro::Task<QList<SubstackCookie>> cookies() = 0;
    virtual QCoro::Task<void> replace(QList<SubstackCookie> cookies) = 0;
    // Removes every cookie; succeeds when there was none.
    virtual QCoro::Task<void> clear() = 0;
};

// The keyring: one item, service `keyringService`, account `keyringAccount`.
class KeyringSubstackCookies final : public SubstackCookieStore {
public:
    static constexpr const char* keyringService = "com.dunmarrow.quillmere.native.substack";
    static constexpr const char* keyringAccount = "web-session";
    explicit KeyringSubstackCookies(SecretStore& secrets) : m_secrets(secrets) {}
    QCoro::Task<QList<SubstackCookie>> cookies() override;
    QCoro::Task<void> replace(QList<SubstackCookie> cookies) override;
    QCoro::Task<void> clear() override;

private:
    SecretStore& m_secrets;
};

// Memory only, gone with the process: a test workspace's sign-in.
class MemorySubstackCookies final : public SubstackCookieStore {
public:
    QCoro::Task<QList<SubstackCookie>> cookies() override;
    QCoro::Task<void> replace(QList<SubstackCookie> cookies) override;
    QCoro::Task<void> clear() override;

private:
    QList<SubstackCookie> m_cookies;
};

namespace SubstackAddresses {
// The service's main host (configuration: the endpoints' base address of the service).
QString mainHost();
// The host of an https address on the main host or on a publication host (one DNS label of
// lowercase letters, digits and hyphens directly below the main host), as written; nothing for
// any other address, one with a user, a password or a port (even 443), or a scheme other than
// exactly "https".
std::optional<QString> host(const QString& address);
// Whether the sign-in page may load the address: a service address, or the https sign-in page of
// one of the two identity providers.
bool loginAddress(const QString& address);
// A publication's web origin: "https://" and a publication host with nothing after it.
bool publicationOrigin(const QString& address);
// An address the service may give an uploaded picture: https, no user, password or port, on a
// host below its image CDN's domain or in its post-media bucket of the cloud object store.
bool coverImage(const QString& address);
} // namespace SubstackAddresses

class SubstackSession {
public:
    // Requests are paced through `gate` under one key; the cookies come from `cookies` (none: the
    // keyring, or memory for a test workspace, chosen when first needed); `now` tells which
    // cookies have expired.
    SubstackSession(HttpClient& http, SecretStore& secrets, std::shared_ptr<JobClock> clock, KeyGate gate,
                    std::function<QDateTime()> now, std::unique_ptr<SubstackCookieStore> cookies = {});
    ~SubstackSession();
    SubstackSession(const SubstackSession&) = delete;
    SubstackSession& operator=(const SubstackSession&) = delete;

    static constexpr std::chrono::milliseconds spacing{1000};
    static constexpr qint64 maximumResponseBytes = 5'000'000;
    // How long an exchange may take, and how long it may wait for the next bytes.
    struct Limits {
        std::chrono::milliseconds deadline{60000};
        std::chrono::milliseconds idle{30000};
    };
    void setLimits(Limits limits) { m_limits = limits; }

    // Sends one request and returns the answer's JSON object ({} for an empty body). The method
    // "GET" (exactly) is the only reading request. Throws WorkspaceError or SubstackRequestError.
    // The session must outlive the returned task.
    QCoro::Task<QJsonObject> request(QString method, QString address, std::optional<QJsonObject> body);
    // Erases the sign-in.
    QCoro::Task<void> clear();
    // Stores the cookies a sign-in brought back (replacing any earlier sign-in).
    QCoro::Task<void> signedIn(QList<SubstackCookie> cookies);
    // Where the cookies are kept, chosen on first use.
    SubstackCookieStore& storage();

    // The key of the session's turns at the gate.
    static QString gateKey();

private:
    // Waits for this request's slot, reserved at once.
    QCoro::Task<void> waitForTurn();

    HttpClient& m_http;
    SecretStore& m_secrets;
    std::shared_ptr<JobClock> m_clock;
    KeyGate m_gate;
    std::function<QDateTime()> m_now;
    std::unique_ptr<SubstackCookieStore> m_cookies;
    Limits m_limits;
};

} // namespace quillmere::newsletters
