#pragma once
// The loopback listener of a developer-app sign-in whose platform redirects to this computer: a
// one-shot HTTP/1.x responder on 127.0.0.1 at the callback's port (43821). It listens before the
// browser is opened, takes the one GET of the callback path whose query carries the attempt's
// state, whose Host is exactly "127.0.0.1:<port>" and which has no Origin header, answers it with
// a small fixed page and hands back "http://127.0.0.1:<port>" followed by the request target as
// it was sent. Every other request gets a fixed refusal page and the wait goes on; at most 8
// connections are open at once, a request head may have 16,384 bytes, and the listener stops after
// the accepted return, a failure, 600 seconds or a cancellation (finish). It is not a web server.
// Lives on the main thread; one wait per object.

#include "accounts/oauth/PendingReturn.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace quillmere {

class Browser;

class LoopbackOAuth final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds timeLimit = std::chrono::seconds(600);
    static constexpr int maximumConnections = 8;
    static constexpr qsizetype maximumHeadBytes = 16384;

    // `callback` is the expected return address ("http://127.0.0.1:43821/oauth/<platform>").
    LoopbackOAuth(QUrl callback, QString state, Browser& browser, QObject* parent = nullptr);
    // Stops listening; a wait still running ends with SignInCancelled.
    ~LoopbackOAuth() override;

    // Listens, opens `address` in the browser and returns the accepted return address. Throws
    // WorkspaceError "Couldn’t open the local sign-in callback." when no listener can be made, "The
    // local sign-in port is unavailable. Finish any other Quillmere sign-in and try again." when the
    // port is taken, "Couldn’t open the browser." and "Sign-in timed out. Connect again.", or the
    // error handed to finish().
    QCoro::Task<QString> wait(QUrl address);
    // Stops everything and ends the wait with this error (SignInCancelled from the connect flow);
    // later calls only repeat the harmless clean-up.
    void finish(std::exception_ptr error);

    // Tests only: a shorter limit than the 600 seconds.
    void setTimeLimit(std::chrono::milliseconds limit) { m_limit = limit; }

private:
    void finishWith(std::optional<QString> address, std::exception_ptr error);
    void accept();
    void receive(QTcpSocket* socket);
    std::optional<QString> parse(const QString& head) const;
    void reply(QTcpSocket* socket, std::optional<QString> address);
    void closed(QTcpSocket* socket, std::optional<QString> accepted);

    QUrl m_callback;
    QString m_state;
    Browser& m_browser;
    QTcpServer* m_listener = nullptr;
    oauth::PendingReturn m_pending;
    bool m_waiting = false;
    QTimer m_timer;
    std::chrono::milliseconds m_limit = timeLimit;
    struct Connection {
        QByteArray head; // the bytes read so far
        bool answered = false;
    };
    // The connections accepted and not yet closed.
    QHash<QTcpSocket*, Connection> m_connections;
    bool m_completing = false;
};

} // namespace quillmere
