#pragma once
// Cloudflare R2's S3 interface as a TLS fake on 127.0.0.1: path-style objects under
// /<bucket>/<key> kept in memory, answering PUT, GET and DELETE. Each request's signature is
// worked out again from what arrived (the method, path, host, content hash and date, with the
// secret this fake was given) and the payload hash is checked against the body; a request that
// does not match is refused with 403 and counted. Permissions, a forced status and an oversized
// answer can be set per method.

#include "platform/http/SigV4.h"
#include "support/FakeHttpServer.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <mutex>

namespace quillmere::test {

class FakeR2Service {
public:
    FakeR2Service(QString secret, QStringList hosts)
        : server(FakeHttpServer::Options{.tls = true, .names = hosts})
        , m_secret(std::move(secret))
        , m_hosts(std::move(hosts))
    {
        server.otherwise([this](const RecordedRequest& request) { return answer(request); });
    }

    // The endpoints file mapping this fake's hosts to it.
    QString endpointsFile(const QString& folder) const { return server.writeEndpointsFile(folder, m_hosts); }

    // Makes `method` answer with `status` (0: serve it normally).
    void answerWith(const QByteArray& method, int status)
    {
        std::lock_guard lock(m_mutex);
        m_forced[method] = status;
    }
    // Makes GET answer with a body of this many bytes (negative: the stored object).
    void answerGetsWithBytes(qint64 size)
    {
        std::lock_guard lock(m_mutex);
        m_getSize = size;
    }
    QHash<QString, QByteArray> objects() const
    {
        std::lock_guard lock(m_mutex);
        return m_objects;
    }
    int badSignatures() const
    {
        std::lock_guard lock(m_mutex);
        return m_badSignatures;
    }

    FakeHttpServer server;

private:
    bool signatureHolds(const RecordedRequest& request) const
    {
        static const QRegularExpression form(QStringLiteral(
            "\\AAWS4-HMAC-SHA256 Credential=([A-Za-z0-9_-]+)/(\\d{8})/auto/s3/aws4_request, "
            "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=([0-9a-f]{64})\\z"));
        const auto match = form.match(QString::fromLatin1(request.header("authorization")));
        const QByteArray hash = request.header("x-amz-content-sha256");
        const QString date = QString::fromLatin1(request.header("x-amz-date"));
        if (!match.hasMatch() || !date.startsWith(match.captured(2)) || hash != sigv4::hexSha256(request.body))
            return false;
        QByteArray host = request.header("host");
        host = host.left(host.lastIndexOf(':') > 0 && !host.endsWith(']') ? host.lastIndexOf(':') : host.size());
        const QByteArray canonical = request.method + '\n' + request.path.toUtf8() + "\n\nhost:" + host
                                     + "\nx-amz-content-sha256:" + hash + "\nx-amz-date:" + date.toLatin1()
                                     + "\n\nhost;x-amz-content-sha256;x-amz-date\n" + hash;
        const QByteArray expected =
            sigv4::signature(m_secret, date, {QStringLiteral("auto"), QStringLiteral("s3")}, canonical);
        return expected == match.captured(3).toLatin1();
    }

    FakeResponse answer(const RecordedRequest& request)
    {
        std::lock_guard lock(m_mutex);
        if (!signatureHolds(request)) {
            ++m_badSignatures;
            return quillmere::test::answer(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>");
        }
        if (const auto forced = m_forced.find(request.method); forced != m_forced.end() && forced->second != 0)
            return quillmere::test::answer(forced->second, "<Error/>");
        if (request.method == "PUT") {
            m_objects.insert(request.path, request.body);
            return quillmere::test::answer(200);
        }
        if (request.method == "GET") {
            if (m_getSize >= 0)
                return quillmere::test::answer(200, QByteArray(m_getSize, 'x'));
            if (!m_objects.contains(request.path))
                return quillmere::test::answer(404, "<Error><Code>NoSuchKey</Code></Error>");
            return quillmere::test::answer(200, m_objects.value(request.path));
        }
        if (request.method == "DELETE") {
            m_objects.remove(request.path);
            return quillmere::test::answer(204);
        }
        return quillmere::test::answer(405);
    }

    mutable std::mutex m_mutex;
    QString m_secret;
    QStringList m_hosts;
    QHash<QString, QByteArray> m_objects;
    std::map<QByteArray, int> m_forced;
    qint64 m_getSize = -1;
    int m_badSignatures = 0;
};

} // namespace quillmere::test
