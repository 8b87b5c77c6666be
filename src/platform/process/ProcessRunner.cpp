#include "platform/process/ProcessRunner.h"

#include "base/Logging.h"
#include "base/PosixFile.h"
#include "platform/process/HelperPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The program's full path as starting it directly would find it: a bare name on this process's
// PATH, a relative path from the working folder. Empty when it is not an executable file.
QString resolvedProgram(const QString& program, const QString& workingDirectory)
{
    QString path = program;
    if (!program.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(program);
    else if (QDir::isRelativePath(program))
        path = QDir(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory).absoluteFilePath(program);
    const QFileInfo file(path);
    return !path.isEmpty() && file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

} // namespace

// Waits for the next change. QCoro's signal awaiter is not used here: a signal emitted twice
// before the loop turns would resume a coroutine through an awaiter that is already gone.
struct ProcessSession::Change {
    ProcessSession* session;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { session->m_waiter = waiter; }
    void await_resume() const noexcept {}
};

ProcessSession::ProcessSession(ProcessRequest request, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
{
    if (m_request.supervised) {
        // The program is found here as it would be when started directly, then handed over.
        const QString supervisor = runSupervisorProgram();
        const QString program = resolvedProgram(m_request.program, m_request.workingDirectory);
        if (supervisor.isEmpty())
            m_startError = QStringLiteral("The run supervisor quillmere-run-supervisor is missing beside the program.");
        else if (program.isEmpty())
            m_startError = QStringLiteral("The program %1 is missing or cannot be run.").arg(m_request.program);
        m_process.setProgram(supervisor);
        m_process.setArguments(QStringList{QStringLiteral("--parent"), QString::number(::getpid()), QStringLiteral("--grace-ms"),
                                           QString::number(m_request.killGrace.count()), QStringLiteral("--contain"),
                                           m_request.reaperOnly ? QStringLiteral("reaper") : QStringLiteral("auto"),
                                           QStringLiteral("--"), program}
                               + m_request.arguments);
    } else {
        m_process.setProgram(m_request.program);
        m_process.setArguments(m_request.arguments);
    }
    if (!m_request.workingDirectory.isEmpty())
        m_process.setWorkingDirectory(m_request.workingDirectory);
    if (m_request.environment)
        m_process.setProcessEnvironment(*m_request.environment);
    if (!m_request.standardOutputFile.isEmpty())
        m_process.setStandardOutputFile(m_request.standardOutputFile);
    if (m_request.discardStandardError)
        m_process.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, led by the child: one signal to the group reaches all it started. The
    // child is killed when the thread that started it ends (the main thread: this process), so a
    // killed window or agent server leaves no child running; one whose parent already died
    // between the fork and this point gave up before it started.
    const pid_t starter = ::getpid();
    m_process.setChildProcessModifier([starter] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != starter)
            ::_exit(127);
    });

    m_timeLimit.setSingleShot(true);
    m_timeLimit.setTimerType(Qt::PreciseTimer);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        m_result.timedOut = true;
        stop();
    });
    m_grace.setSingleShot(true);
    m_grace.setTimerType(Qt::PreciseTimer);
    connect(&m_grace, &QTimer::timeout, this, [this] { graceEnded(); });

    connect(&m_process, &QProcess::started, this, [this] {
        m_result.started = true;
        m_pid = m_process.processId();
        m_result.processId = m_pid;
        changed();
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        readOutput(QProcess::StandardOutput);
        changed();
    });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        readOutput(QProcess::StandardError);
        changed();
    });
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        m_timeLimit.stop();
        m_grace.stop();
        readOutput(QProcess::StandardOutput);
        readOutput(QProcess::StandardError);
        m_result.exitCode = exitCode;
        m_result.exitStatus = status;
        // Nothing the child started outlives it.
        signalGroup(SIGKILL);
        changed();
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this] { changed(); });
}

ProcessSession::~ProcessSession()
{
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        // A supervisor told twice ends every descendant at once; it must live to do so.
        if (m_request.supervised && m_pid > 0) {
            ::kill(pid_t(m_pid), SIGTERM);
            ::kill(pid_t(m_pid), SIGINT);
            m_process.waitForFinished(5000);
        }
        signalGroup(SIGKILL);
        m_process.waitForFinished(5000);
    }
}

QCoro::Task<bool> ProcessSession::start()
{
    if (m_request.cancellation.isCancelled()) {
        m_result.cancelled = true;
        m_result.errorString = QStringLiteral("The run was cancelled before it started.");
        co_return false;
    }
    if (!m_startError.isEmpty()) {
        m_result.errorString = m_startError;
        qCDebug(logPlatformProcess) << "a child did not start:" << m_result.errorString;
        co_return false;
    }
    m_process.start(QIODevice::ReadWrite);
    while (m_process.state() == QProcess::Starting)
        co_await Change{this};
    if (!m_result.started) {
        m_result.errorString = m_process.errorString();
        qCDebug(logPlatformProcess) << "a child did not start:" << m_result.errorString;
        co_return false;
    }
    m_request.cancellation.onCancelled(this, [this] {
        if (isRunning()) {
            m_result.cancelled = true;
            stop();
        }
    });
    if (m_request.timeLimit.count() > 0 && isRunning())
        m_timeLimit.start(m_request.timeLimit);
    if (!m_request.input.isEmpty())
        write(m_request.input);
    co_return true;
}

bool ProcessSession::write(const QByteArray& bytes)
{
    if (!isRunning())
        return false;
    return m_process.write(bytes) == bytes.size();
}

void ProcessSession::closeInput() { m_process.closeWriteChannel(); }

QCoro::Task<std::optional<QByteArray>> ProcessSession::readLine()
{
    for (;;) {
        const qsizetype end = m_output.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            co_return line;
        }
        if (!isRunning() || m_stopping)
            co_return std::nullopt;
        co_await Change{this};
    }
}

QCoro::Task<ProcessResult> ProcessSession::finish(bool closeInputFirst)
{
    if (m_result.started) {
        if (closeInputFirst)
            closeInput();
        while (isRunning())
            co_await Change{this};
    }
    ProcessResult result = m_result;
    result.standardOutput = m_output;
    result.standardError = m_error;
    co_return result;
}

void ProcessSession::stop()
{
    if (m_stopping || !isRunning())
        return;
    m_stopping = true;
    signalGroup(SIGTERM);
    m_grace.start(m_request.killGrace);
    changed();
}

void ProcessSession::readOutput(QProcess::ProcessChannel channel)
{
    m_process.setReadChannel(channel);
    QByteArray& buffer = channel == QProcess::StandardOutput ? m_output : m_error;
    const QByteArray bytes = m_process.readAll();
    const qint64 room = qMax<qint64>(0, m_request.outputLimit - buffer.size());
    buffer += bytes.left(room);
    if (bytes.size() > room) {
        m_result.outputLimitReached = true;
        stop();
    }
}

void ProcessSession::graceEnded()
{
    if (m_request.supervised && !m_supervisorToldTwice && m_pid > 0) {
        m_supervisorToldTwice = true;
        ::kill(pid_t(m_pid), SIGINT);
        // Should the supervisor itself not end, the group is killed after another grace.
        m_grace.start(m_request.killGrace + std::chrono::milliseconds(1000));
        return;
    }
    signalGroup(SIGKILL);
}

void ProcessSession::signalGroup(int signal)
{
    // The group id is the child's id (setsid); it stays taken while any member is left.
    if (m_pid > 0)
        ::kill(pid_t(-m_pid), signal);
}

void ProcessSession::changed()
{
    if (!m_waiter || m_wakePosted)
        return;
    m_wakePosted = true;
    // Resumed from the event loop, never inside a QProcess signal; dropped with the session.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakePosted = false;
            if (auto waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

QString runSupervisorProgram()
{
#ifdef QUILLMERE_RUN_SUPERVISOR_BUILT
    return helperPath(QStringLiteral("quillmere-run-supervisor"), QStringLiteral(QUILLMERE_RUN_SUPERVISOR_BUILT));
#else
    return helperPath(QStringLiteral("quillmere-run-supervisor"), QString());
#endif
}

QCoro::Task<ProcessResult> LinuxProcessRunner::run(ProcessRequest request)
{
    ProcessSession session(std::move(request));
    const bool started = co_await session.start();
    if (started)
        session.closeInput();
    ProcessResult result = co_await session.finish(false);
    co_return result;
}

PrivateTemporaryFolder::PrivateTemporaryFolder()
    : m_folder(std::make_unique<QTemporaryDir>())
{
    if (m_folder->isValid())
        QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

PrivateTemporaryFolder::PrivateTemporaryFolder(const QString& namePrefix)
{
    const QString name = namePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir::temp().filePath(name);
    // Made under a hidden name and locked before it takes its own, so a sweep never meets it
    // unlocked. mkdir refuses an existing name (a folder or link someone put there first).
    const QByteArray pending = QFile::encodeName(QDir::temp().filePath(QLatin1Char('.') + name));
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(pending.constData(), 0700) != 0)
        return;
    // The mode is the owner's alone whatever the umask left of it.
    const int lock = ::open(pending.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || ::fchmod(lock, 0700) != 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0
        || ::renameat2(AT_FDCWD, pending.constData(), AT_FDCWD, encoded.constData(), RENAME_NOREPLACE) != 0) {
        if (lock >= 0)
            ::close(lock);
        ::rmdir(pending.constData());
        return;
    }
    m_named = path;
    m_lock = lock;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    // removeRecursively removes links without following them.
    if (!m_named.isEmpty())
        QDir(m_named).removeRecursively();
    if (m_lock >= 0)
        ::close(m_lock);
}

void PrivateTemporaryFolder::removeAbandoned(const QString& namePrefix)
{
    const QDir temp = QDir::temp();
    const QStringList names = temp.entryList({namePrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (QUuid::fromString(QStringView(name).mid(namePrefix.size())).isNull())
            continue;
        const QString path = temp.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        // Taking the lock means its holder is gone; holding it while removing keeps a second sweep off.
        if (::fstat(fd, &status) == 0 && status.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            qCDebug(logPlatformProcess) << "removing a run folder left by an ended process:" << name;
            QDir(path).removeRecursively();
        }
        ::close(fd);
    }
}

bool PrivateTemporaryFolder::isValid() const { return m_folder ? m_folder->isValid() : !m_named.isEmpty(); }

QString PrivateTemporaryFolder::path() const { return m_folder ? m_folder->path() : m_named; }

QString PrivateTemporaryFolder::filePath(const QString& name) const
{
    return m_folder ? m_folder->filePath(name) : QDir(m_named).filePath(name);
}

bool PrivateTemporaryFolder::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QByteArray path = QFile::encodeName(filePath(name));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (!posix::writeAll(fd, bytes)) {
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

} // namespace quillmere
