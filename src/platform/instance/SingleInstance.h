#pragma once
// One running application per workspace folder and user. A second launch hands its request (bring
// the window forward, or a quillmere:// address such as a sign-in return) to the running one over a
// local socket in the user's private runtime folder, then ends.

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace quillmere {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    // `key` tells instances apart; the window application uses its workspace folder.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);

    // Hands the launch's arguments to a running instance; true when one accepted them.
    bool forwardToRunning(const QStringList& arguments, int timeoutMs = 2000) const;
    // Starts answering later launches; false when the socket could not be made.
    bool listen();

    QString socketPath() const { return m_path; }

    // The quillmere:// addresses among a launch's arguments.
    static QList<QUrl> appUrls(const QStringList& arguments);

Q_SIGNALS:
    void activationRequested();
    void urlReceived(const QUrl& url);

private:
    void serve(QLocalSocket* socket);
    void handle(const QByteArray& message);

    QString m_path;
    QLocalServer m_server;
};

} // namespace quillmere
