#pragma once
// A session bus and an unlocked keyring that belong to one test, for the programs it starts: what
// such a program stores there no other test sees, and nothing another test keeps in the run's
// shared keyring reaches it. Both daemons are children of the test, with runtime and data folders
// of their own, and end with this object.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

namespace quillmere::test {

class PrivateKeyring {
public:
    // Starts the bus and the keyring with their files under `folder`; ready() says whether both came up.
    explicit PrivateKeyring(const QString& folder)
    {
        const QDir root(folder);
        if (!root.mkpath(QStringLiteral("runtime")) || !root.mkpath(QStringLiteral("data")))
            return;
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));

        m_bus.setProcessEnvironment(env);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            return;
        QDeadlineTimer printed(5000);
        while (!m_bus.canReadLine() && !printed.hasExpired() && m_bus.state() == QProcess::Running)
            m_bus.waitForReadyRead(100);
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (address.isEmpty())
            return;

        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return;
        // The password of the new login keyring, read to the end of its input.
        m_keyring.write("quillmere-test");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();

        // Ready once the keyring owns the Secret Service name on the bus.
        const QString connection = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
            QDeadlineTimer owned(10000);
            while (bus.isConnected() && !owned.hasExpired() && m_keyring.state() == QProcess::Running) {
                if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
                    m_address = address;
                    break;
                }
                // Waits without an event loop, while the process's own input and output go on.
                m_keyring.waitForFinished(50);
            }
        }
        QDBusConnection::disconnectFromBus(connection);
    }

    ~PrivateKeyring()
    {
        for (QProcess* daemon : {&m_keyring, &m_bus}) {
            if (daemon->state() == QProcess::NotRunning)
                continue;
            daemon->terminate();
            if (!daemon->waitForFinished(5000)) {
                daemon->kill();
                daemon->waitForFinished();
            }
        }
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool ready() const { return !m_address.isEmpty(); }
    // What the daemons said, for a test that finds the keyring not ready.
    QString problem()
    {
        return QString::fromUtf8(m_bus.readAllStandardError() + m_keyring.readAllStandardOutput()
                                 + m_keyring.readAllStandardError());
    }

    // Sends a program's keyring requests to this keyring.
    void apply(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    }

private:
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

} // namespace quillmere::test
