#pragma once
// One running application per workspace folder and user. The first launch takes an instance lock
// (a locked file in the user's private runtime folder) and answers later launches on a local
// socket there; a later launch hands its request (bring the window forward, or a quillmere://
// address such as a sign-in return) to the holder of the lock, then ends. While the lock is held a
// later launch never becomes a second instance, however long the running one takes to answer.

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace quillmere {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    // What a launch turned out to be.
    enum class Launch {
        first,      // this process holds the lock and answers later launches
        handedOver, // the running instance accepted the request
        unanswered, // the running instance holds the lock but did not answer within the patience
        tooLong,    // the running instance answered that the request is longer than it takes
    };

    // The longest quillmere:// address handed over, in UTF-8 bytes: a sign-in takes back an
    // address of fewer than 100,000 bytes.
    static constexpr qint64 longestAddressBytes = 99'999;

    // `key` tells instances apart; the window application uses its workspace folder.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance when no other holds the lock; otherwise hands the launch's
    // arguments to the one that does, waiting up to `patienceMs` for it to answer. A running
    // instance that quits meanwhile leaves the lock to this launch.
    Launch claim(const QStringList& arguments, int patienceMs);
    // Takes the lock if needed and starts answering later launches; false when another process
    // holds the lock or the socket could not be made.
    bool listen();

    QString socketPath() const { return m_path; }
    QString lockPath() const { return m_lockPath; }

    // The quillmere:// addresses among a launch's arguments, exactly as they were given: whoever
    // takes one checks it as it arrived, so nothing here parses or normalises it.
    static QStringList appAddresses(const QStringList& arguments);

Q_SIGNALS:
    void activationRequested();
    // A quillmere:// address as the later launch was given it.
    void addressReceived(const QString& address);

private:
    enum class Forwarded { answered, unanswered, tooLong, nobodyListening };

    bool takeLock();
    Forwarded forward(const QStringList& arguments, const QDeadlineTimer& deadline) const;
    void serve(QLocalSocket* socket);
    void handle(const QByteArray& message);

    QString m_path;
    QString m_lockPath;
    int m_lock = -1;
    QLocalServer m_server;
};

} // namespace quillmere
