#pragma once
// The helper that runs the daily backup while the window is closed: a systemd user service that
// starts the program in its daily-backup mode, and a timer that starts the service at 3:00 and
// then every hour until 23:00 (each run decides for itself whether a backup is due), catching up
// after a night the computer was off. Registering writes both unit files into the user's systemd
// folder and enables the timer through `systemctl --user`; its state reads as one of four values.
// The service only ever names an installed program that the user cannot rewrite: a program the
// user could change would otherwise be started by the timer every day. `MemoryLaunchAgent` in the
// test helpers stands in for it.

#include "platform/process/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillmere {

enum class LaunchAgentStatus {
    // The timer is not enabled (or its units are not there).
    notRegistered,
    // The timer is enabled: the helper runs.
    enabled,
    // The writer masked the timer; only they can let it run again.
    requiresApproval,
    // This computer runs no systemd for the user, so there is no helper to register.
    notFound,
};

// What the writer is told where this computer runs no systemd for their user.
inline const QString noUserSystemdSentence =
    QStringLiteral("This computer runs no systemd for your user, so Quillmere backs up only while it is open.");

class LaunchAgent {
public:
    virtual ~LaunchAgent() = default;
    // Never throws: a status that cannot be read is notFound.
    virtual QCoro::Task<LaunchAgentStatus> status() = 0;
    // Writes and enables the helper; throws a one-sentence Error.
    virtual QCoro::Task<void> registerAgent() = 0;
    // Disables the helper and removes its units; throws a one-sentence Error.
    virtual QCoro::Task<void> unregisterAgent() = 0;
    // The version of what registering would install: the program's and the units' SHA-256 digests,
    // joined by ":"; none when this program may not be registered (not an installed program).
    virtual std::optional<QString> registrationVersion() = 0;
};

namespace SystemdUnits {

inline const QString serviceName = QStringLiteral("quillmere-daily-backup.service");
inline const QString timerName = QStringLiteral("quillmere-daily-backup.timer");

// The service unit that runs `program --daily-backup`. The path is quoted for systemd (so spaces,
// quotes and backslashes survive) and its "%" and "$" are doubled, so systemd expands nothing in it.
QString serviceText(const QString& program);
QString timerText();

// Why `program` may not be started by the timer, or none when it may: it must be an absolute path
// without control characters to a regular file, and neither it nor any folder above it may be
// writable by anyone but root.
std::optional<QString> programProblem(const QString& program);

// The user's systemd unit folder: $XDG_CONFIG_HOME/systemd/user.
QString unitFolder();

} // namespace SystemdUnits

class SystemdLaunchAgent final : public LaunchAgent {
public:
    // `program`: the executable the service starts (the running program, resolved).
    SystemdLaunchAgent(ProcessRunner& processes, QString program);

    QCoro::Task<LaunchAgentStatus> status() override;
    QCoro::Task<void> registerAgent() override;
    QCoro::Task<void> unregisterAgent() override;
    std::optional<QString> registrationVersion() override;

private:
    QCoro::Task<ProcessResult> systemctl(QStringList arguments);

    ProcessRunner& m_processes;
    QString m_program;
};

} // namespace quillmere
