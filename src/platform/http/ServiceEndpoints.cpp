/*
 * Loads a map from host names to loopback targets, refusing the whole document at the first bad
 * entry, and builds service addresses from a fixed table. The two sides stay apart: base() and
 * address() never consult the map, and targetFor() is where a host is looked up in it.
 * connectionSigningKey() joins them, since it accepts a key from the file only when the map covers
 * the connection service's host.
 */
#include "platform/http/ServiceEndpoints.h"

#include "base/Json.h"

#include <QFile>
#include <QRegularExpression>

namespace quillmere {

namespace {

bool isLoopback(const QUrl& target)
{
    const QString host = target.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

bool isHostPattern(const QString& pattern)
{
    // Expects lower-case text. The star may stand only as the whole first label: "*.example.com"
    // passes, while "*", "a.*.com" and "-a.com" do not.
    static const QRegularExpression name(
        QStringLiteral("^(\\*\\.)?([a-z0-9]([a-z0-9-]*[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$"));
    return name.match(pattern).hasMatch() && pattern != QLatin1String("*");
}

} // namespace

ServiceEndpoints ServiceEndpoints::fromEnvironment()
{
    const QString path = qEnvironmentVariable(environmentVariable);
    // Only an unset or empty variable means no map; a path that cannot be read throws in
    // fromFile() instead of quietly using the real hosts.
    if (path.isEmpty())
        return {};
    return fromFile(path);
}

ServiceEndpoints ServiceEndpoints::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EndpointsError(QStringLiteral("The endpoints file %1 could not be read.").arg(path));
    return fromJson(file.readAll(), QStringLiteral("The endpoints file %1").arg(path));
}

ServiceEndpoints ServiceEndpoints::fromJson(const QByteArray& json, const QString& origin)
{
    const std::optional<QJsonObject> document = json::parseObject(json);
    // "hosts" must be there even if it is {}. "settings" may be left out, but a null or a list in
    // its place is refused.
    if (!document || !document->value(QLatin1String("hosts")).isObject()
        || !(document->value(QLatin1String("settings")).isObject() || document->value(QLatin1String("settings")).isUndefined()))
        throw EndpointsError(QStringLiteral("%1 is not a JSON object with a \"hosts\" object.").arg(origin));
    ServiceEndpoints endpoints;
    endpoints.m_settings = document->value(QLatin1String("settings")).toObject();
    const QJsonObject hosts = document->value(QLatin1String("hosts")).toObject();
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        // targetFor() compares against a lower-case host, so patterns are stored that way. Keys
        // that differ only in case are both kept, and the first one wins there.
        const QString pattern = it.key().toLower();
        if (!isHostPattern(pattern))
            throw EndpointsError(
                QStringLiteral("%1 names “%2”, which is not a host name or a *.domain pattern.").arg(origin, it.key()));
        // A value that is not a string becomes empty text, which is not a valid URL and is refused
        // below.
        const QString text = it.value().toString();
        const QUrl target(text, QUrl::StrictMode);
        const bool plain = target.isValid() && (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"))
            && target.userInfo().isEmpty() && (target.path().isEmpty() || target.path() == QLatin1String("/"))
            && !target.hasQuery() && !target.hasFragment();
        if (!plain || !isLoopback(target))
            throw EndpointsError(QStringLiteral("%1 sends %2 to “%3”, which is not a loopback address (127.0.0.1, ::1 or localhost).")
                                     .arg(origin, it.key(), text));
        endpoints.m_hosts.emplace_back(pattern, target);
    }
    return endpoints;
}

QUrl ServiceEndpoints::base(Service service)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // service added without an address.
    switch (service) {
    case Service::website:
        return QUrl(QStringLiteral("https://quillmere.app"));
    case Service::anthropic:
        return QUrl(QStringLiteral("https://api.anthropic.com"));
    case Service::openai:
        return QUrl(QStringLiteral("https://api.openai.com"));
    case Service::gemini:
        return QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
    case Service::xApi:
        return QUrl(QStringLiteral("https://api.x.com"));
    case Service::linkedInApi:
        return QUrl(QStringLiteral("https://api.linkedin.com"));
    case Service::instagramApi:
        return QUrl(QStringLiteral("https://graph.instagram.com"));
    case Service::redditApi:
        return QUrl(QStringLiteral("https://oauth.reddit.com"));
    case Service::tiktokApi:
        return QUrl(QStringLiteral("https://open.tiktokapis.com"));
    case Service::xWebsite:
        return QUrl(QStringLiteral("https://x.com"));
    case Service::linkedInWebsite:
        return QUrl(QStringLiteral("https://www.linkedin.com"));
    case Service::instagramWebsite:
        return QUrl(QStringLiteral("https://www.instagram.com"));
    case Service::instagramLogin:
        return QUrl(QStringLiteral("https://api.instagram.com"));
    case Service::redditWebsite:
        return QUrl(QStringLiteral("https://www.reddit.com"));
    case Service::tiktokWebsite:
        return QUrl(QStringLiteral("https://www.tiktok.com"));
    case Service::connectionService:
        return QUrl(QStringLiteral(QUILLMERE_CONNECTION_SERVICE));
    case Service::r2Storage:
        return QUrl(QStringLiteral("https://r2.cloudflarestorage.com"));
    case Service::r2Dashboard:
        return QUrl(QStringLiteral("https://dash.cloudflare.com"));
    case Service::apifyApi:
        return QUrl(QStringLiteral("https://api.apify.com"));
    case Service::hackerNewsSearch:
        return QUrl(QStringLiteral("https://hn.algolia.com"));
    case Service::hackerNewsWebsite:
        return QUrl(QStringLiteral("https://news.ycombinator.com"));
    case Service::githubApi:
        return QUrl(QStringLiteral("https://api.github.com"));
    case Service::newsSearch:
        return QUrl(QStringLiteral("https://news.google.com"));
    case Service::localModel:
        // The one plain http address written out here, so JsonExchange::isPlainHttps() refuses it.
        return QUrl(QStringLiteral("http://127.0.0.1:11434"));
    case Service::substack:
        return QUrl(QStringLiteral("https://substack.com"));
    }
    // A value outside the enumeration is undefined behaviour here, so a number must not be cast to
    // Service unchecked.
    Q_UNREACHABLE();
}

QUrl ServiceEndpoints::address(Service service, const QString& path, const QList<std::pair<QString, QString>>& query)
{
    QUrl url = base(service);
    // The path must begin with "/", or the URL is invalid because it has a host. It is taken as
    // decoded text: a "%" in it is literal, so "%2F" goes out as "%252F".
    url.setPath(path);
    if (query.isEmpty())
        return url;
    // The text is already percent-encoded, so strict mode takes it as it is and repairs nothing.
    url.setQuery(encodedQuery(query), QUrl::StrictMode);
    return url;
}

QString ServiceEndpoints::encodedQuery(const QList<std::pair<QString, QString>>& query)
{
    QByteArray encoded;
    for (const auto& [name, value] : query) {
        // Each pair adds at least its "=", so the text is empty only before the first pair, even
        // when a name and value are both empty.
        if (!encoded.isEmpty())
            encoded += '&';
        // Encoding each part on its own keeps a "&" or "=" inside a value from splitting it: q
        // with "a&b" gives "q=a%26b". A space becomes "%20" and a plus "%2B".
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(encoded);
}

QString ServiceEndpoints::connectionSigningKey() const
{
    const QJsonValue local = m_settings.value(QLatin1String("connectionSigningKey"));
    // Both conditions must hold: a key in a file that leaves this host unmapped is ignored. A
    // matching "*.domain" entry counts as mapped too.
    if (local.isString() && targetFor(base(Service::connectionService).host()))
        return local.toString();
    return QStringLiteral(QUILLMERE_CONNECTION_SIGNING_KEY);
}

std::optional<QUrl> ServiceEndpoints::targetFor(const QString& host) const
{
    const QString name = host.toLower();
    std::optional<QUrl> best;
    qsizetype bestLength = -1;
    for (const auto& [pattern, target] : m_hosts) {
        // An exact entry ends the search wherever it stands in the list; a wildcard match has to
        // wait until every entry has been seen.
        if (pattern == name)
            return target;
        // mid(1) drops the star but keeps the dot, so "*.example.com" matches "a.example.com" and
        // "a.b.example.com", but neither "example.com" nor "badexample.com". For
        // "a.eu.example.com", "*.eu.example.com" with 16 characters beats "*.example.com" with 13.
        if (pattern.startsWith(QLatin1String("*.")) && name.endsWith(pattern.mid(1)) && pattern.size() > bestLength) {
            best = target;
            bestLength = pattern.size();
        }
    }
    return best;
}

} // namespace quillmere
