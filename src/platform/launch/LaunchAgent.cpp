/*
 * Registers the daily backup as a service and timer pair with the user's systemd, and reports on
 * or removes that pair. Registering first checks that only root can change the program, then
 * writes both unit files, has systemd reload them and enables the timer; removal runs the other
 * way round. Every systemctl call goes through one helper that fixes its options, environment and
 * limits. The unit texts are built by plain functions, so the registration version can hash the
 * same text that registering writes.
 */
#include "platform/launch/LaunchAgent.h"

#include "base/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace quillmere {

namespace {

// systemd's own quoting inside a double-quoted word, then its specifiers and variables made literal.
QString quotedForSystemd(const QString& text)
{
    QString quoted;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        quoted += c;
        // Doubled because systemd expands % specifiers and $ variables even inside quotes: a
        // folder named 50%$a is written as 50%%$$a and read back as it was.
        if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Ownership counts as well as the mode bits, since an owner can give himself write permission at
// any time.
bool writableByOthersThanRoot(const struct stat& info)
{
    return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Hashes the file's content as a stream, without loading it whole; none when it can't be opened or
// read to the end.
std::optional<QString> digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

// The first line systemctl wrote, for a sentence; its own words, never more than a line.
QString firstLine(const QByteArray& output)
{
    const QString text = QString::fromUtf8(output).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void writeUnit(const QString& folder, const QString& name, const QString& text)
{
    QSaveFile file(QDir(folder).filePath(name));
    // The text goes to a temporary file that takes the unit's name only on commit, so a failed
    // write leaves an earlier unit as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Error(QStringLiteral("Couldn\u2019t write the daily backup timer: %1.").arg(file.errorString()));
}

} // namespace

namespace SystemdUnits {

QString serviceText(const QString& program)
{
    // There is no [Install] section because the service is not enabled itself: the timer starts
    // it. The timer names no unit, so systemd pairs the two by their base name, which must stay
    // the same in both file names.
    return QStringLiteral("[Unit]\n"
                          "Description=Quillmere daily backup\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=%1 --daily-backup\n"
                          "Nice=10\n"
                          "IOSchedulingClass=idle\n")
        .arg(quotedForSystemd(program));
}

QString timerText()
{
    // Fires on the hour from 03:00 to 23:00, up to 21 starts a day. Persistent makes systemd start
    // the service soon after the timer is activated if a firing was missed while it was inactive.
    return QStringLiteral("[Unit]\n"
                          "Description=Quillmere daily backup\n"
                          "\n"
                          "[Timer]\n"
                          "OnCalendar=*-*-* 03..23:00:00\n"
                          "Persistent=true\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n");
}

// Gives the sentence to show when the program must not be registered, or none when it may be.
std::optional<QString> programProblem(const QString& program)
{
    const QString refused = QStringLiteral("The daily backup runs only an installed copy of Quillmere that your user "
                                           "can\u2019t change, and %1 isn\u2019t one.")
                                .arg(program);
    if (program.isEmpty() || !program.startsWith(QLatin1Char('/')))
        return refused;
    // A line break in the path would end the ExecStart line and let the rest be read as further
    // unit settings.
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return refused;
    }
    struct stat info {};
    const QByteArray path = QFile::encodeName(program);
    // lstat does not follow links, so a symbolic link is refused here even when its target would
    // pass.
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || writableByOthersThanRoot(info))
        return refused;
    QString folder = QFileInfo(program).absolutePath();
    // Whoever can write to a folder can replace what is in it, so each one up to the root must
    // pass too: for /opt/quillmere/bin/app that means /opt/quillmere/bin, /opt/quillmere, /opt and
    // /.
    for (;;) {
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || writableByOthersThanRoot(info))
            return refused;
        if (folder == QLatin1String("/"))
            break;
        folder = QFileInfo(folder).absolutePath();
    }
    return std::nullopt;
}

QString unitFolder()
{
    // Usually ~/.config/systemd/user, where the user's systemd looks for units; it follows
    // XDG_CONFIG_HOME when that is set.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("systemd/user"));
}

} // namespace SystemdUnits

SystemdLaunchAgent::SystemdLaunchAgent(ProcessRunner& processes, QString program)
    : m_processes(processes)
    , m_program(std::move(program))
{
}

QCoro::Task<ProcessResult> SystemdLaunchAgent::systemctl(QStringList arguments)
{
    ProcessRequest request;
    request.program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (request.program.isEmpty()) {
        // A missing systemctl is reported as a result rather than thrown, so status can answer
        // notFound while the other callers raise their own sentence.
        ProcessResult missing;
        missing.errorString = noUserSystemdSentence;
        co_return missing;
    }
    request.arguments = QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager"), QStringLiteral("--no-ask-password")}
                        + arguments;
    // Nothing in the environment may name a pager, editor or password agent for it to start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"SYSTEMD_PAGER", "SYSTEMD_PAGERSECURE", "PAGER", "SYSTEMD_EDITOR", "EDITOR", "VISUAL", "SYSTEMD_LESS"})
        environment.remove(QString::fromLatin1(name));
    request.environment = environment;
    request.timeLimit = 30s;
    request.outputLimit = 64 * 1024;
    ProcessResult result = co_await m_processes.run(std::move(request));
    co_return result;
}

QCoro::Task<LaunchAgentStatus> SystemdLaunchAgent::status()
{
    const QStringList arguments{QStringLiteral("is-enabled"), SystemdUnits::timerName};
    const ProcessResult result = co_await systemctl(arguments);
    if (!result.started || result.timedOut)
        co_return LaunchAgentStatus::notFound;
    // The printed word decides, not the exit code: is-enabled also exits with an error for a plain
    // answer such as "disabled".
    const QString state = firstLine(result.standardOutput);
    if (state == QLatin1String("enabled") || state == QLatin1String("enabled-runtime"))
        co_return LaunchAgentStatus::enabled;
    // A masked unit can't be enabled until somebody unmasks it, so registering again would not
    // help.
    if (state == QLatin1String("masked") || state == QLatin1String("masked-runtime"))
        co_return LaunchAgentStatus::requiresApproval;
    // Without a user session bus systemctl says "Failed to connect to bus: No such file or
    // directory", which is no word about the timer's unit.
    if (result.standardError.contains("Failed to connect to bus"))
        co_return LaunchAgentStatus::notFound;
    // Empty output alone is not enough: for a unit file that doesn't exist systemctl may print
    // only an error, and that case must fall through to notRegistered.
    if (state.isEmpty() && !result.standardError.contains("No such file") && !result.standardError.contains("not found"))
        // No answer at all: the user's systemd is not there to ask (no user session bus).
        co_return LaunchAgentStatus::notFound;
    co_return LaunchAgentStatus::notRegistered;
}

QCoro::Task<void> SystemdLaunchAgent::registerAgent()
{
    // Checked before anything is written, so a refused program leaves no unit files behind.
    if (const std::optional<QString> problem = SystemdUnits::programProblem(m_program))
        throw Error(*problem);
    const QString folder = SystemdUnits::unitFolder();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Couldn\u2019t create %1 for the daily backup timer.").arg(folder));
    writeUnit(folder, SystemdUnits::serviceName, SystemdUnits::serviceText(m_program));
    writeUnit(folder, SystemdUnits::timerName, SystemdUnits::timerText());
    // systemd keeps units in memory and would not see new or rewritten files without a reload, so
    // this comes before enabling.
    const QStringList reload{QStringLiteral("daemon-reload")};
    const ProcessResult reloaded = co_await systemctl(reload);
    if (!reloaded.started)
        throw Error(noUserSystemdSentence);
    if (!reloaded.succeeded())
        throw Error(noUserSystemdSentence);
    // With --now the timer also starts at once instead of at the next login.
    const QStringList enable{QStringLiteral("enable"), QStringLiteral("--now"), SystemdUnits::timerName};
    const ProcessResult enabled = co_await systemctl(enable);
    if (!enabled.succeeded())
        throw Error(QStringLiteral("Couldn\u2019t turn on the daily backup timer: %1.").arg(firstLine(enabled.standardError)));
}

QCoro::Task<void> SystemdLaunchAgent::unregisterAgent()
{
    // Disabling comes before the files go, while systemd can still read the timer's [Install]
    // section; if it fails, both files stay and the call can be repeated.
    const QStringList disable{QStringLiteral("disable"), QStringLiteral("--now"), SystemdUnits::timerName};
    const ProcessResult disabled = co_await systemctl(disable);
    if (!disabled.started)
        throw Error(noUserSystemdSentence);
    if (!disabled.succeeded())
        throw Error(QStringLiteral("Couldn\u2019t turn off the daily backup timer: %1.").arg(firstLine(disabled.standardError)));
    const QDir folder(SystemdUnits::unitFolder());
    QFile::remove(folder.filePath(SystemdUnits::timerName));
    QFile::remove(folder.filePath(SystemdUnits::serviceName));
    const QStringList reload{QStringLiteral("daemon-reload")};
    co_await systemctl(reload);
}

// A fingerprint of what registering would set up now: the program's SHA-256, a colon, then that of
// both unit texts. It changes when the program is updated, when its path changes (the service text
// holds it) or when the unit wording does. None when the program would be refused or can't be
// read.
std::optional<QString> SystemdLaunchAgent::registrationVersion()
{
    if (SystemdUnits::programProblem(m_program))
        return std::nullopt;
    const std::optional<QString> program = digest(m_program);
    if (!program)
        return std::nullopt;
    const QByteArray units = (SystemdUnits::serviceText(m_program) + SystemdUnits::timerText()).toUtf8();
    return *program + QLatin1Char(':')
           + QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha256).toHex());
}

} // namespace quillmere
