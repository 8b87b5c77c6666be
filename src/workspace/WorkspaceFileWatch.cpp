#include "workspace/WorkspaceFileWatch.h"

#include "workspace/Workspace.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <chrono>

namespace quillmere {

namespace {

using namespace std::chrono_literals;

// The wait before each look after the first: often at first, then less often, for two seconds
// after the last notice. A writer fills the log, then waits for the disk to take it (which on a
// busy disk takes from a few to some hundred milliseconds) and only then publishes its commit, with
// no notice of its own; until then the data version stands still.
std::chrono::milliseconds laterLook(int look)
{
    if (look < 30)
        return 10ms; // the first 300 ms
    if (look < 44)
        return 50ms; // to one second
    return 250ms;    // to two seconds
}
constexpr int laterLooks = 48;

} // namespace

WorkspaceFileWatch::WorkspaceFileWatch(Workspace& workspace, QObject* parent)
    : WorkspaceFileWatch(parent)
{
    m_workspace = &workspace;
    connect(this, &WorkspaceFileWatch::changed, this, [this] {
        if (m_workspace)
            m_workspace->refreshAfterExternalWrite();
    });
    connect(&workspace, &QObject::destroyed, this, &WorkspaceFileWatch::stop);
    const auto startWhenOpen = [this] {
        if (m_workspace && m_workspace->database())
            start(m_workspace->database()->path());
    };
    // Asking a workspace still opening in the background for its database would wait for the open.
    if (workspace.isLoaded())
        startWhenOpen();
    else
        connect(&workspace, &Workspace::loaded, this, startWhenOpen, Qt::SingleShotConnection);
}

WorkspaceFileWatch::WorkspaceFileWatch(const QString& path, QObject* parent)
    : WorkspaceFileWatch(parent)
{
    start(path);
}

WorkspaceFileWatch::WorkspaceFileWatch(QObject* parent)
    : QObject(parent)
{
    m_again.setSingleShot(true);
    m_again.setTimerType(Qt::PreciseTimer);
    connect(&m_again, &QTimer::timeout, this, &WorkspaceFileWatch::look);
}

WorkspaceFileWatch::~WorkspaceFileWatch() = default;

void WorkspaceFileWatch::start(const QString& path)
{
    const QFileInfo file(path);
    m_database = file.absoluteFilePath();
    m_log = m_database + QStringLiteral("-wal");
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &WorkspaceFileWatch::noticed);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &WorkspaceFileWatch::noticed);
    m_watcher->addPath(file.absolutePath());
    watchWhatExists();
}

void WorkspaceFileWatch::stop()
{
    delete m_watcher;
    m_watcher = nullptr;
    m_again.stop();
    m_workspace = nullptr;
}

QStringList WorkspaceFileWatch::watchedFiles() const { return m_watcher ? m_watcher->files() : QStringList(); }

void WorkspaceFileWatch::watchWhatExists()
{
    // A file removed or replaced leaves the watch (inotify drops it with the old file): it is
    // added again once a file of that name exists.
    const QStringList watched = m_watcher->files();
    for (const QString& path : {m_database, m_log})
        if (!watched.contains(path) && QFileInfo::exists(path))
            m_watcher->addPath(path);
}

void WorkspaceFileWatch::noticed()
{
    if (!m_watcher)
        return;
    watchWhatExists();
    if (m_lookQueued)
        return;
    m_lookQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_lookQueued = false;
        m_laterLook = 0;
        look();
    }, Qt::QueuedConnection);
}

void WorkspaceFileWatch::look()
{
    if (!m_watcher)
        return;
    if (m_laterLook < laterLooks)
        m_again.start(laterLook(m_laterLook++));
    Q_EMIT changed();
}

} // namespace quillmere
