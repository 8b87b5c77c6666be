#pragma once
// Reddit as fakes on 127.0.0.1, answering from tests/fixtures/reddit/: its OAuth API (with the
// submit and media-lease calls), its web site with the developer-app token endpoint, its media
// storage bucket, and the WebSocket that confirms an image post.

#include "support/fakes/FakeSocialService.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <utility>
#include <variant>

namespace quillmere::test {

class FakeRedditService : public FakeProviderService<ServiceEndpoints::Service::redditApi> {
public:
    void answerSubmit(const QString& name, int status = 200) { answer("POST", QStringLiteral("/api/submit"), name, status); }
    void answerMediaLease(const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/api/media/asset.json"), name, status);
    }
};

class FakeRedditWebsite : public FakeProviderService<ServiceEndpoints::Service::redditWebsite> {
public:
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/api/v1/access_token"), name, status); }
};

// Reddit's media storage bucket, as the lease fixtures name it, on 127.0.0.1 in the test's thread.
// It keeps each request's head and body exactly as they came (a multipart body unparsed) and
// answers every one with `status` and no body.
class FakeRedditMediaStorage {
public:
    static constexpr const char* host = "reddit-uploaded-media.s3-accelerate.amazonaws.com";

    struct Upload {
        QByteArray head; // request line and headers
        QByteArray body;
        QByteArray header(const QByteArray& name) const
        {
            for (const QByteArray& line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
    };

    explicit FakeRedditMediaStorage(int status = 201)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, status] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, status] {
                    *received += socket->readAll();
                    const qsizetype end = received->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    Upload upload{received->left(end), {}};
                    const qsizetype length = upload.header("content-length").toLongLong();
                    if (received->size() < end + 4 + length)
                        return;
                    upload.body = received->mid(end + 4, length);
                    received->remove(0, end + 4 + length);
                    m_uploads.push_back(std::move(upload));
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " Stored\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
    }
    const std::vector<Upload>& uploads() const { return m_uploads; }
    QString target() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    std::vector<Upload> m_uploads;
};

// The WebSocket that confirms image posts, on 127.0.0.1 in the test's thread. Each connection is
// sent the scripted messages in order (text, or bytes as a data message) and then left open.
class FakeRedditConfirmations {
public:
    static constexpr const char* host = "ws-0f3a.wss.redditmedia.com";
    using Message = std::variant<QString, QByteArray>;

    FakeRedditConfirmations()
        : m_server(QStringLiteral("fake reddit confirmations"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                m_paths << socket->requestUrl().path();
                for (const Message& message : m_script) {
                    if (const auto* text = std::get_if<QString>(&message))
                        socket->sendTextMessage(*text);
                    else
                        socket->sendBinaryMessage(std::get<QByteArray>(message));
                }
                if (m_closeAfterScript)
                    socket->close();
            }
        });
    }

    void script(QList<Message> messages, bool closeAfter = false)
    {
        m_script = std::move(messages);
        m_closeAfterScript = closeAfter;
    }
    static QString json(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
    // The address Reddit would hand out for the confirmation.
    static QString address() { return QStringLiteral("wss://%1/rte_images/one?m=AQ").arg(QLatin1String(host)); }
    QString target() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The paths of the connections made so far.
    const QStringList& paths() const { return m_paths; }

private:
    QWebSocketServer m_server;
    QList<Message> m_script;
    bool m_closeAfterScript = false;
    QStringList m_paths;
};

} // namespace quillmere::test
