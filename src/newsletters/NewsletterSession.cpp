/*
 * Sends JSON requests to Substack with the cookies of a signed-in web session. A request first has
 * its address checked, then waits for its turn at a shared gate, and only then loads the stored
 * cookies, keeps those that fit the host and path, and goes out. The answer comes back as a JSON
 * object or as an error that also tells whether a changing request may have taken effect. Cookies
 * live in a store picked on first use, either the keyring or memory. The address checks work on
 * the text as written and decide where cookies may go and which pages, origins and pictures are
 * accepted.
 */
#include "newsletters/NewsletterSession.h"

#include "base/IsoTime.h"
#include "base/Json.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/secrets/SecretStore.h"
#include "workspace/WorkspaceLocation.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace quillmere::newsletters {

namespace {

const QLatin1StringView httpsPrefix{"https://"};
// The identity providers whose sign-in pages the sign-in view may show.
const QLatin1StringView googleSignInHost{"accounts.google.com"};
const QLatin1StringView appleSignInHost{"appleid.apple.com"};
// Where the service keeps uploaded pictures.
const QLatin1StringView imageCDNDomain{".substackcdn.com"};
const QLatin1StringView postMediaBucket{"substack-post-media."};
const QLatin1StringView objectStoreDomain{".amazonaws.com"};

// The parts of an address as written: its authority (between "://" and the first "/", "?" or
// "#") and its path (up to "?" or "#"). Nothing when the scheme is not exactly "https".
struct RawAddress {
    QString authority;
    QString path;
};

std::optional<RawAddress> rawHttps(const QString& address)
{
    if (!address.startsWith(httpsPrefix))
        return std::nullopt;
    const QString rest = address.mid(httpsPrefix.size());
    qsizetype end = rest.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    RawAddress raw{rest.left(end), {}};
    QString tail = rest.mid(end);
    qsizetype pathEnd = tail.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = tail.indexOf(stop);
        if (at >= 0)
            pathEnd = std::min(pathEnd, at);
    }
    raw.path = tail.left(pathEnd);
    return raw;
}

// A plain host: no user, password or port, nothing empty, and a valid address as a whole.
std::optional<QString> plainHost(const QString& address)
{
    const std::optional<RawAddress> raw = rawHttps(address);
    if (!raw || raw->authority.isEmpty() || raw->authority.contains(QLatin1Char('@'))
        || raw->authority.contains(QLatin1Char(':')) || raw->authority.contains(QLatin1Char('[')))
        return std::nullopt;
    // The split above only looks for marks, so the strict parse refuses addresses that are
    // malformed elsewhere.
    if (!QUrl(address, QUrl::StrictMode).isValid())
        return std::nullopt;
    // Returned as written, without lowering its case, so a host in capitals fails the exact
    // comparisons made by the callers.
    return raw->authority;
}

// Accepts exactly one label before the main host: 1 to 63 lowercase letters, digits or hyphens,
// with no hyphen at either end. "my-pub." before the main host passes, "a.b." and "-a." do not.
// The main host is escaped so that its dots match only dots, and the pattern is built once, on the
// first call.
bool isPublicationHost(const QString& host)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.")
                                            + QRegularExpression::escape(SubstackAddresses::mainHost())
                                            + QStringLiteral("$"));
    return pattern.match(host).hasMatch();
}

// A cookie's name is a token, and its value cookie octets, optionally in double quotes (RFC 6265):
// nothing that could end the Cookie header, start another cookie or change in the header's
// Latin-1 bytes.
bool isCookieName(const QString& name)
{
    // "\z" matches only at the very end, whereas "$" would also accept a name followed by a line
    // break.
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+\\z"));
    return token.match(name).hasMatch();
}

bool isCookieValue(const QString& value)
{
    // The ranges leave out controls, space, the double quote, comma, semicolon, backslash and
    // everything beyond ASCII. An empty value passes, and quotes are accepted only as a pair
    // around the whole value.
    static const QRegularExpression octets(QStringLiteral("^(?:[\\x21\\x23-\\x2B\\x2D-\\x3A\\x3C-\\x5B\\x5D-\\x7E]*|\"[\\x21\\x23-\\x2B\\x2D-\\x3A\\x3C-\\x5B\\x5D-\\x7E]*\")\\z"));
    return octets.match(value).hasMatch();
}

// Whether a kept cookie goes with a request to this host and path.
bool sendsWith(const SubstackCookie& cookie, const QString& host, const QString& path, const QDateTime& now)
{
    // Whatever the store holds, nothing that could break the Cookie header goes into it.
    if (!isCookieName(QString::fromLatin1(cookie.name)) || !isCookieValue(QString::fromLatin1(cookie.value)))
        return false;
    // A cookie without an expiry stays live for as long as it is stored; one that expires exactly
    // now is already dead.
    if (cookie.expires.has_value() && cookie.expires.value() <= now)
        return false;
    const QString domain = cookie.domain.toLower();
    bool domainMatches = domain == host;
    if (!domainMatches && domain.startsWith(QLatin1Char('.'))) {
        // The dot put before the host lets ".example.com" match both "example.com" and
        // "a.example.com", but not "badexample.com". A domain stored without a leading dot matches
        // only the identical host.
        QString dotted = host;
        dotted.prepend(QLatin1Char('.'));
        domainMatches = dotted.endsWith(domain);
    }
    if (!domainMatches)
        return false;
    if (cookie.path == path)
        return true;
    // Ending the prefix with a slash keeps the match on whole path segments: "/api" covers
    // "/api/v1" but not "/apiary".
    QString prefix = cookie.path;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix.append(QLatin1Char('/'));
    return path.startsWith(prefix);
}

const QString notConfirmed = QStringLiteral("Substack did not confirm the request. Check its editor before trying again.");
const QString unreadable = QStringLiteral("Substack returned an unreadable response. Check its editor before trying again.");

// The failure for an answer's status outside 200-299.
[[noreturn]] void failStatus(int status, bool reading)
{
    if (status == 401 || status == 403)
        throw WorkspaceError(QStringLiteral("Sign in to Substack again and check your publication permissions."));
    if (status == 429)
        throw WorkspaceError(QStringLiteral("Substack is limiting requests. Wait a few minutes before trying again."));
    // The flag marks a changing request whose outcome is open. A 4xx answer means the service
    // refused it, so a POST answered with 404 leaves the flag unset and one answered with 503 sets
    // it. A read never sets it.
    throw SubstackRequestError(QStringLiteral("Substack returned HTTP %1.").arg(status),
                               !reading && !(status >= 400 && status <= 499));
}

// The Cookie header for a request to the address: every live cookie for its host and path, in
// stored order. Throws when none of them is a sign-in. Kept out of the coroutine on purpose: plain
// code is all GCC 12 compiles reliably around a co_await.
QByteArray cookieHeaderFor(const QList<SubstackCookie>& stored, const QString& address, const QDateTime& now)
{
    const QString host = SubstackAddresses::host(address).value_or(QString());
    const QString path = rawHttps(address).value_or(RawAddress()).path;
    QList<SubstackCookie> kept;
    for (const SubstackCookie& cookie : stored) {
        if (sendsWith(cookie, host, path, now))
            kept.append(cookie);
    }
    // Tested on the cookies that fit this request, not on all stored ones, so an expired sign-in
    // or one for another host counts as not signed in.
    if (!holdsSignIn(kept))
        throw WorkspaceError(QStringLiteral("Sign in to Substack in Connections."));
    QByteArray header;
    // Joins the pairs as "a=1; b=2", with no separator at the end.
    for (const SubstackCookie& cookie : kept) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name;
        header += '=';
        header += cookie.value;
    }
    return header;
}

// The exchange for one request: the browser-like headers, the cookies, the JSON body, the cap,
// the limits, and never a second sending of a changing request.
HttpRequest exchangeFor(const QString& method, const QString& address, const std::optional<QJsonObject>& body,
                        const QByteArray& cookies, const SubstackSession::Limits& limits)
{
    HttpRequest request;
    request.method = method.toLatin1();
    request.url = QUrl(address, QUrl::StrictMode);
    QByteArray origin("https://");
    origin += SubstackAddresses::host(address).value_or(QString()).toLatin1();
    QByteArray referer = origin;
    referer += '/';
    request.headers.append(std::make_pair(QByteArray("Accept"), QByteArray("application/json")));
    request.headers.append(std::make_pair(QByteArray("Origin"), origin));
    request.headers.append(std::make_pair(QByteArray("Referer"), referer));
    request.headers.append(std::make_pair(QByteArray("Cookie"), cookies));
    if (body) {
        request.body = json::write(*body);
        request.headers.append(std::make_pair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    request.maximumResponseBytes = SubstackSession::maximumResponseBytes;
    request.timeLimit = limits.deadline;
    request.idleLimit = limits.idle;
    // Everything except an exact "GET" counts as changing, the same test request uses to fill its
    // error flag. The two have to agree.
    request.sendOnce = method != QLatin1StringView("GET");
    return request;
}

} // namespace

// Writes the form decodeCookies reads. A cookie without an expiry gets no "expires" entry, which
// is how decoding tells it apart. Names and values are not checked here but when they are read
// back and again when they are sent.
QByteArray encodeCookies(const QList<SubstackCookie>& cookies)
{
    QJsonArray list;
    for (const SubstackCookie& cookie : cookies) {
        QJsonObject entry{{QStringLiteral("name"), QString::fromLatin1(cookie.name)},
                          {QStringLiteral("value"), QString::fromLatin1(cookie.value)},
                          {QStringLiteral("domain"), cookie.domain},
                          {QStringLiteral("path"), cookie.path}};
        if (cookie.expires)
            entry.insert(QStringLiteral("expires"), isotime::write(*cookie.expires));
        list.append(entry);
    }
    return json::write(list);
}

// Text that is not a JSON array gives an empty list, and a bad entry is skipped without losing the
// others. A caller sees no error here; a lost sign-in shows up later, when cookieHeaderFor finds
// none.
QList<SubstackCookie> decodeCookies(const QByteArray& text)
{
    QList<SubstackCookie> cookies;
    const std::optional<QJsonArray> list = json::parseArray(text);
    if (!list)
        return cookies;
    for (const QJsonValue& value : *list) {
        // An entry that is not an object turns into an empty one, whose missing name makes the
        // check below skip it.
        const QJsonObject entry = value.toObject();
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const QJsonValue cookieValue = entry.value(QStringLiteral("value"));
        const QJsonValue domain = entry.value(QStringLiteral("domain"));
        const QJsonValue path = entry.value(QStringLiteral("path"));
        if (!name.isString() || !isCookieName(name.toString()) || !cookieValue.isString()
            || !isCookieValue(cookieValue.toString()) || !domain.isString() || !path.isString())
            continue;
        SubstackCookie cookie{name.toString().toLatin1(), cookieValue.toString().toLatin1(), domain.toString(),
                              path.toString(), std::nullopt};
        const QJsonValue expires = entry.value(QStringLiteral("expires"));
        if (expires.isString()) {
            cookie.expires = isotime::parseEither(expires.toString());
            // A cookie whose expiry can't be read is dropped; kept without one, it would never
            // expire.
            if (!cookie.expires)
                continue;
        }
        cookies.append(cookie);
    }
    return cookies;
}

// Looks at names only, and either one is enough. Expiry, host and path have to be filtered
// beforehand, as cookieHeaderFor does.
bool holdsSignIn(const QList<SubstackCookie>& cookies)
{
    return std::any_of(cookies.cbegin(), cookies.cend(), [](const SubstackCookie& cookie) {
        return cookie.name == "substack.sid" || cookie.name == "connect.sid";
    });
}

// Nothing stored gives an empty list, the same as being signed out.
QCoro::Task<QList<SubstackCookie>> KeyringSubstackCookies::cookies()
{
    const QString service = QString::fromLatin1(keyringService);
    const QString account = QString::fromLatin1(keyringAccount);
    const std::optional<QByteArray> stored = co_await m_secrets.read(service, account);
    QList<SubstackCookie> cookies;
    if (stored)
        cookies = decodeCookies(*stored);
    co_return cookies;
}

// All cookies are kept as one secret, so each write replaces the whole set and the caller has to
// pass every cookie that should remain.
QCoro::Task<void> KeyringSubstackCookies::replace(QList<SubstackCookie> cookies)
{
    const QString service = QString::fromLatin1(keyringService);
    const QString account = QString::fromLatin1(keyringAccount);
    const QByteArray text = encodeCookies(cookies);
    co_await m_secrets.write(service, account, text);
}

QCoro::Task<void> KeyringSubstackCookies::clear()
{
    const QString service = QString::fromLatin1(keyringService);
    const QString account = QString::fromLatin1(keyringAccount);
    co_await m_secrets.remove(service, account);
}

QCoro::Task<QList<SubstackCookie>> MemorySubstackCookies::cookies()
{
    // A copy: GCC 12 moves out of a member named in co_return.
    QList<SubstackCookie> copy = m_cookies;
    co_return copy;
}

QCoro::Task<void> MemorySubstackCookies::replace(QList<SubstackCookie> cookies)
{
    m_cookies = std::move(cookies);
    co_return;
}

QCoro::Task<void> MemorySubstackCookies::clear()
{
    m_cookies.clear();
    co_return;
}

QString SubstackAddresses::mainHost() { return ServiceEndpoints::base(ServiceEndpoints::Service::substack).host(); }

// Decides where a request, and with it the cookies, may go: the main host or a single-label
// publication host under it. Ports, user names and other schemes are already refused by plainHost.
std::optional<QString> SubstackAddresses::host(const QString& address)
{
    const std::optional<QString> host = plainHost(address);
    if (!host || (*host != mainHost() && !isPublicationHost(*host)))
        return std::nullopt;
    return host;
}

// Wider than host, because signing in may lead through an identity provider. Those hosts are
// accepted only here; request still refuses them.
bool SubstackAddresses::loginAddress(const QString& address)
{
    if (host(address))
        return true;
    const std::optional<QString> other = plainHost(address);
    return other && (*other == googleSignInHost || *other == appleSignInHost);
}

// The address must be nothing but the scheme and a publication host. A trailing slash, a path or a
// query makes the comparison fail, and so does the main host by itself.
bool SubstackAddresses::publicationOrigin(const QString& address)
{
    const std::optional<QString> host = plainHost(address);
    return host && isPublicationHost(*host) && address == QString(httpsPrefix + *host);
}

bool SubstackAddresses::coverImage(const QString& address)
{
    const std::optional<QString> host = plainHost(address);
    // The dots in the constants keep the match on label borders: "a.substackcdn.com" passes,
    // "notsubstackcdn.com" does not. In the object store both ends must match, since other buckets
    // share that domain.
    return host
        && (host->endsWith(imageCDNDomain) || (host->startsWith(postMediaBucket) && host->endsWith(objectStoreDomain)));
}

SubstackSession::SubstackSession(HttpClient& http, SecretStore& secrets, std::shared_ptr<JobClock> clock, KeyGate gate,
                                 std::function<QDateTime()> now, std::unique_ptr<SubstackCookieStore> cookies)
    : m_http(http)
    , m_secrets(secrets)
    , m_clock(std::move(clock))
    , m_gate(std::move(gate))
    , m_now(std::move(now))
    , m_cookies(std::move(cookies))
{
}

SubstackSession::~SubstackSession() = default;

// One key for all requests, whichever publication they address, so they are spaced as a single
// queue.
QString SubstackSession::gateKey() { return QStringLiteral("substack:web"); }

// A store given to the constructor is kept. Otherwise one is made on first use, and a test
// workspace gets the one in memory so that it leaves the keyring alone.
SubstackCookieStore& SubstackSession::storage()
{
    if (!m_cookies) {
        if (usesTestWorkspace())
            m_cookies = std::make_unique<MemorySubstackCookies>();
        else
            m_cookies = std::make_unique<KeyringSubstackCookies>(m_secrets);
    }
    return *m_cookies;
}

QCoro::Task<void> SubstackSession::clear() { co_await storage().clear(); }

// Replaces the whole stored set, so cookies of an earlier sign-in do not linger beside the new
// ones.
QCoro::Task<void> SubstackSession::signedIn(QList<SubstackCookie> cookies) { co_await storage().replace(std::move(cookies)); }

QCoro::Task<void> SubstackSession::waitForTurn()
{
    // The slot is reserved on entry, so a request that begins while another waits takes the next
    // one: start = max(now, next), and next = start + spacing. No block-scoped value lives across
    // the co_await: GCC 12 mishandles those in a coroutine frame.
    const std::chrono::milliseconds entered = m_clock->now();
    // With a spacing of 1000 ms, a request entering at 5000 while the gate is held until 5600
    // starts at 5600. It holds the gate for 1600 ms from now, until 6600, and itself sleeps 600
    // ms.
    const std::chrono::milliseconds start = std::max(entered, m_gate.notBefore(gateKey()));
    m_gate.holdFor(gateKey(), start + spacing - entered);
    const std::chrono::milliseconds wait = start - entered;
    const CancellationToken closed = m_gate.closed();
    co_await m_clock->sleep(wait, closed);
    // The sleep may also end because the gate closed, so this is checked before going on;
    // otherwise a request would still go out during shutdown.
    if (closed.isCancelled())
        throw WorkspaceError(QStringLiteral("Substack did not confirm the request. Check its editor before trying again."));
}

// Throws WorkspaceError when nothing has been sent yet, as for a foreign address, a closed gate or
// a missing sign-in. Failures after sending mostly come as SubstackRequestError, whose flag tells
// a caller whether a change may have happened.
QCoro::Task<QJsonObject> SubstackSession::request(QString method, QString address, std::optional<QJsonObject> body)
{
    const std::optional<QString> host = SubstackAddresses::host(address);
    if (!host)
        throw WorkspaceError(QStringLiteral("This request requires a Substack address."));
    const bool reading = method == QLatin1StringView("GET");

    co_await waitForTurn();
    // Read after the wait, so a sign-in or sign-out that happened meanwhile counts, and expiry is
    // judged close to the moment of sending.
    const QList<SubstackCookie> stored = co_await storage().cookies();
    const QByteArray cookies = cookieHeaderFor(stored, address, m_now());
    HttpRequest request = exchangeFor(method, address, body, cookies, m_limits);

    HttpResponse response;
    try {
        response = co_await m_http.send(std::move(request));
    } catch (const HttpError& failure) {
        // The body was over the cap, but the status is known and still decides: an oversized 429
        // reports the rate limit, while an oversized 200 is reported as unreadable.
        if (failure.kind() == HttpError::Kind::tooLarge && failure.answerStatus()) {
            const int status = *failure.answerStatus();
            if (status < 200 || status > 299)
                failStatus(status, reading);
            throw SubstackRequestError(unreadable, !reading);
        }
        // Without an answer nobody can tell whether the request arrived, so a changing one is
        // flagged as open.
        throw SubstackRequestError(notConfirmed, !reading);
    }
    if (response.status < 200 || response.status > 299)
        failStatus(response.status, reading);
    // Success without a body is valid and gives an empty object, so callers need no separate case.
    if (response.body.isEmpty())
        co_return QJsonObject();
    const std::optional<QJsonValue> value = json::parseValue(response.body);
    // Only an object is accepted; a JSON array or a bare value fails like broken text. The status
    // was already a success, so a changing request is flagged here as well.
    if (!value || !value->isObject())
        throw SubstackRequestError(unreadable, !reading);
    co_return value->toObject();
}

} // namespace quillmere::newsletters
