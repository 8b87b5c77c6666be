#include "support/fakes/FakeSocialService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace quillmere::test {

namespace {

QString fixtureFolder(ServiceEndpoints::Service api)
{
    using Service = ServiceEndpoints::Service;
    switch (api) {
    case Service::xApi:
        return QStringLiteral("x");
    case Service::linkedInApi:
        return QStringLiteral("linkedin");
    case Service::instagramApi:
        return QStringLiteral("instagram");
    case Service::redditApi:
        return QStringLiteral("reddit");
    case Service::tiktokApi:
        return QStringLiteral("tiktok");
    case Service::connectionService:
        return QStringLiteral("connection-service");
    default:
        throw std::invalid_argument("not a social provider's API or the connection service");
    }
}

} // namespace

FakeSocialService::FakeSocialService(ServiceEndpoints::Service api)
    : m_host(ServiceEndpoints::base(api).host())
    , m_fixtures(fixtureFolder(api))
{
}

void FakeSocialService::answer(const QByteArray& method, const QString& path, const QString& name, int status)
{
    m_server.answerWithFixture(method, path, m_fixtures + QLatin1Char('/') + name, status);
}

void FakeSocialService::on(const QByteArray& method, const QString& path, FakeHttpServer::Handler handler)
{
    m_server.on(method, path, std::move(handler));
}

ServiceEndpoints FakeSocialService::endpoints() const
{
    const QJsonObject map{{QStringLiteral("hosts"), QJsonObject{{m_host, m_server.target()}}}};
    return ServiceEndpoints::fromJson(QJsonDocument(map).toJson(), QStringLiteral("The fake %1 host map").arg(m_host));
}

} // namespace quillmere::test
