#pragma once
// A social provider's API played by a real HTTP server on 127.0.0.1: it answers with the JSON
// files of tests/fixtures/<provider>/ (or a test's own handler) and records every request, so a
// test asserts the exact method, path, query, headers and body. endpoints() sends the API's real
// host here, with the address, its Host header and every check unchanged.

#include "platform/http/ServiceEndpoints.h"
#include "support/FakeHttpServer.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace quillmere::test {

class FakeSocialService {
public:
    // Plays the host of `api` (a provider's API or the connection service), answering from its
    // folder of tests/fixtures/; over TLS with a certificate for that host when `tls` is true (the
    // client must then trust authority()).
    explicit FakeSocialService(ServiceEndpoints::Service api, bool tls = false);

    // The real host name this fake plays.
    const QString& host() const { return m_host; }

    // Answers `method path` (without its query) with the provider's fixture file `name`.
    void answer(const QByteArray& method, const QString& path, const QString& name, int status = 200);
    // The same with these extra response headers.
    void answer(const QByteArray& method, const QString& path, const QString& name, int status,
                QList<std::pair<QByteArray, QByteArray>> headers);
    // Answers `method path` with the test's own handler (run on the server's thread).
    void on(const QByteArray& method, const QString& path, FakeHttpServer::Handler handler);

    // The next `times` requests to `method path` are answered as usual by the fake, then meet `fault`.
    void failNext(const QByteArray& method, const QString& path, Fault fault, int times = 1)
    {
        m_server.failNext(method, path, fault, times);
    }

    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    // The authority of the TLS certificate (empty without TLS).
    QList<QSslCertificate> authority() const { return m_server.authority(); }
    // The host map for an HttpClient that sends this provider's host here.
    ServiceEndpoints endpoints() const;
    // One host map for several fakes, each host sent to its own server.
    static ServiceEndpoints endpointsOf(std::initializer_list<const FakeSocialService*> fakes);

private:
    FakeHttpServer m_server;
    QString m_host;
    QString m_fixtures;
};

// The fake of one provider's API.
template <ServiceEndpoints::Service api>
class FakeProviderService : public FakeSocialService {
public:
    explicit FakeProviderService(bool tls = false)
        : FakeSocialService(api, tls)
    {
    }
};

} // namespace quillmere::test
