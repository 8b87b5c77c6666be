/*
 * Turns a service value into a fixture folder and a loopback server that plays that service's real
 * host. Tests first register answers, from fixture files or their own handlers, and then build the
 * host map that leads a client to the server. One map can cover several fakes, so code that talks
 * to more than one host needs a single client.
 */
#include "support/fakes/FakeSocialService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace quillmere::test {

namespace {

// A provider's API and website share one folder, so redditApi and redditWebsite both read from
// "reddit". Any service not listed throws, which makes the fake's constructor fail.
QString fixtureFolder(ServiceEndpoints::Service api)
{
    using Service = ServiceEndpoints::Service;
    switch (api) {
    case Service::xApi:
    case Service::xWebsite:
        return QStringLiteral("x");
    case Service::linkedInApi:
    case Service::linkedInWebsite:
        return QStringLiteral("linkedin");
    case Service::instagramApi:
    case Service::instagramWebsite:
    case Service::instagramLogin:
        return QStringLiteral("instagram");
    case Service::redditApi:
    case Service::redditWebsite:
        return QStringLiteral("reddit");
    case Service::tiktokApi:
    case Service::tiktokWebsite:
        return QStringLiteral("tiktok");
    case Service::connectionService:
        return QStringLiteral("connection-service");
    default:
        throw std::invalid_argument("not a social provider's API or the connection service");
    }
}

} // namespace

FakeSocialService::FakeSocialService(ServiceEndpoints::Service api, bool tls)
    : m_server(FakeHttpServer::Options{tls, {ServiceEndpoints::base(api).host()}})
    , m_host(ServiceEndpoints::base(api).host())
    , m_fixtures(fixtureFolder(api))
{
}

void FakeSocialService::answer(const QByteArray& method, const QString& path, const QString& name, int status)
{
    // The name is relative to the provider's folder: "submit.json" on a redditApi fake becomes
    // "reddit/submit.json".
    m_server.answerWithFixture(method, path, m_fixtures + QLatin1Char('/') + name, status);
}

void FakeSocialService::answer(const QByteArray& method, const QString& path, const QString& name, int status,
                               QList<std::pair<QByteArray, QByteArray>> headers)
{
    // The file is read once, at registration, so a missing fixture throws here in the caller and
    // not inside a request handler.
    QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(m_fixtures + QLatin1Char('/') + name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("a fixture answer is missing: " + name.toStdString());
    // The qualified test::answer is needed because the member functions named answer hide the free
    // one.
    m_server.on(method, path, [answer = test::answer(status, file.readAll(), std::move(headers))](const RecordedRequest&) {
        return answer;
    });
}

void FakeSocialService::on(const QByteArray& method, const QString& path, FakeHttpServer::Handler handler)
{
    m_server.on(method, path, std::move(handler));
}

ServiceEndpoints FakeSocialService::endpoints() const
{
    return endpointsOf({this});
}

ServiceEndpoints FakeSocialService::endpointsOf(std::initializer_list<const FakeSocialService*> fakes)
{
    QJsonObject hosts;
    // Inserting replaces an equal key, so of two fakes for the same host the later one gets the
    // requests.
    for (const FakeSocialService* fake : fakes)
        hosts.insert(fake->m_host, fake->m_server.target());
    const QJsonObject map{{QStringLiteral("hosts"), hosts}};
    return ServiceEndpoints::fromJson(QJsonDocument(map).toJson(), QStringLiteral("The fake social host map"));
}

} // namespace quillmere::test
