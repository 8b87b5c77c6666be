#pragma once
// Child processes. Every child runs in a process group of its own, so that stopping it ends
// everything it started: a stop sends SIGTERM to the whole group, waits a short grace, then
// SIGKILL, and the child is always reaped. A child never outlives this process: it is killed
// when this process dies. A supervised child goes further: its descendants that leave its group,
// or outlive it, end with the run too. A run has a working folder, an environment, bytes for
// its standard input, a cap on the output it may buffer, a time limit and a cancellation token.
// `ProcessSession` is one running child for a conversation over its standard input and output;
// `ProcessRunner` runs a child to its end. Nothing blocks: both are awaited on the event loop.

#include "base/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace quillmere {

struct ProcessRequest {
    QString program;
    QStringList arguments;
    // Empty: this process's working folder.
    QString workingDirectory;
    // None: this process's whole environment.
    std::optional<QProcessEnvironment> environment;
    // Written to standard input first; a run then closes it.
    QByteArray input;
    // Empty: standard output is buffered for the caller. Otherwise it goes straight into this
    // file, which holds it whole: the output cap does not apply and the child is not read.
    QString standardOutputFile;
    // The most output either stream may hold unread; past it the child is stopped.
    qint64 outputLimit = 16 * 1024 * 1024;
    // Counted from the start; zero means none.
    std::chrono::milliseconds timeLimit{0};
    // Between SIGTERM and SIGKILL when stopping.
    std::chrono::milliseconds killGrace{2000};
    bool discardStandardError = false;
    // Runs the program under quillmere-run-supervisor, which reaps and ends every descendant
    // with the run, even one that left the program's session or outlived a killed parent. The
    // result reads as if the program ran alone; its process id is the supervisor's.
    bool supervised = false;
    // A supervised run is contained in a user and process-id namespace of its own where the kernel
    // allows one; this makes the supervisor contain it alone, as where it does not.
    bool reaperOnly = false;
    CancellationToken cancellation;
};

struct ProcessResult {
    bool started = false;
    // Why it did not start, when it did not.
    QString errorString;
    qint64 processId = 0;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QByteArray standardOutput;
    QByteArray standardError;
    bool timedOut = false;
    bool cancelled = false;
    bool outputLimitReached = false;

    // Started, exited by itself with code 0, and nothing cut short.
    bool succeeded() const
    {
        return started && exitStatus == QProcess::NormalExit && exitCode == 0 && !timedOut && !cancelled
            && !outputLimitReached;
    }
};

// One running child. Destroying a session that still runs kills its group and reaps it. Its
// awaiting calls are made one after another, not side by side.
class ProcessSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProcessSession)
public:
    explicit ProcessSession(ProcessRequest request, QObject* parent = nullptr);
    ~ProcessSession() override;

    // Starts the child and writes the request's input; false when it could not start.
    QCoro::Task<bool> start();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool isStopping() const { return m_stopping; }

    // False when the child's input is closed or the child is gone.
    bool write(const QByteArray& bytes);
    void closeInput();

    // The next line of standard output, without its line end; none once the child has ended or
    // is being stopped (time limit, cancellation, output cap) and no whole line is left.
    QCoro::Task<std::optional<QByteArray>> readLine();

    // Closes the input unless told not to, waits for the child to end (the time limit and the
    // token still apply) and answers with the output not yet read.
    QCoro::Task<ProcessResult> finish(bool closeInputFirst = true);

    // SIGTERM to the group, SIGKILL after the grace.
    void stop();

    // What is known so far: started, flags, and once ended the exit (output is in finish()).
    const ProcessResult& progress() const { return m_result; }

private:
    struct Change;
    // Anything a waiting call may care about happened: output, a start, an exit, a stop.
    void changed();
    void readOutput(QProcess::ProcessChannel channel);
    void signalGroup(int signal);
    // The grace ended: SIGKILL to the group, or for a supervised run first a second request to
    // stop, which the supervisor answers with SIGKILL to every descendant.
    void graceEnded();

    ProcessRequest m_request;
    // Why the run cannot start, found before starting it.
    QString m_startError;
    bool m_supervisorToldTwice = false;
    QProcess m_process;
    QTimer m_timeLimit;
    QTimer m_grace;
    QByteArray m_output;
    QByteArray m_error;
    qint64 m_pid = 0;
    bool m_stopping = false;
    bool m_wakePosted = false;
    std::coroutine_handle<> m_waiter;
    ProcessResult m_result;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs the child to its end. Never throws for the child's own failures: the result says.
    virtual QCoro::Task<ProcessResult> run(ProcessRequest request) = 0;
};

class LinuxProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
};

// The supervisor program for supervised runs: beside this program, else where the build made it;
// empty when there is none.
QString runSupervisorProgram();

// A fresh private folder for a child's files: mode 0700, files written into it 0600, removed
// with the object. /tmp is shared, so nothing of a run is readable by anyone else.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    // Named `namePrefix` followed by a fresh upper-case UUID, made directly in the temporary folder
    // (never an existing one) with mode 0700. This process holds a lock on it while it lives, so a
    // folder left by a process that was killed can be told from one in use.
    explicit PrivateTemporaryFolder(const QString& namePrefix);
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
    // Removes the folders named `namePrefix` and a UUID in the temporary folder that are this
    // user's and that no living process holds: what killed runs left behind.
    static void removeAbandoned(const QString& namePrefix);
    bool isValid() const;
    QString path() const;
    QString filePath(const QString& name) const;
    // Creates a new file (never follows or replaces an existing one) with mode 0600.
    bool writeFile(const QString& name, const QByteArray& bytes) const;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    // The folder of a named instance, when made; empty otherwise.
    QString m_named;
    // The held lock of a named instance (the folder's own descriptor), or -1.
    int m_lock = -1;
};

} // namespace quillmere
