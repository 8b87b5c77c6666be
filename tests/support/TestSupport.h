#pragma once
// Helpers shared by every test program.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

namespace quillmere::test {

// Drives a coroutine to completion on the current event loop. Unlike QCoro::waitFor, an
// exception thrown by the task is rethrown here, and a task that never finishes fails the test
// after `timeoutMs` instead of hanging.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("the awaited task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<void> task, int timeoutMs = 20000)
{
    auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    await(wrapped(std::move(task)), timeoutMs);
}

// Spins the event loop until `condition` holds or the time runs out; returns whether it held.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A private temporary folder (0700) removed when the test ends.
class TempFolder {
public:
    TempFolder() { m_dir.setAutoRemove(true); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Where tests may leave pictures and other output for a person to look at.
inline QString outputFolder(const QString& sub = {})
{
    QString base = qEnvironmentVariable("QUILLMERE_TEST_OUTPUT");
    if (base.isEmpty())
        base = QDir::temp().filePath(QStringLiteral("quillmere-test-output"));
    QString path = sub.isEmpty() ? base : QDir(base).filePath(sub);
    QDir().mkpath(path);
    return path;
}

// The permission bits of a path as stat sees them; 0 when it cannot be looked at.
inline mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Sets the process's umask for one scope and puts the previous one back when it ends.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// The built program, for tests of the command-line modes.
inline QString programPath() { return qEnvironmentVariable("QUILLMERE_BINARY"); }

// A helper program built beside the running test program (a peer process, a parent to kill).
// Paths are found at run time, never compiled in, so a checkout in another folder reuses the cache.
inline QString besideTest(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// A file of the source tree, named from its top (for example "scripts/prepare-mcp-client.sh").
inline QString sourcePath(const char* path)
{
    return QDir::cleanPath(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/../../") + QLatin1String(path));
}

} // namespace quillmere::test
