#pragma once
// Tells an open workspace at once that its file changed on disk, so that another process's commit
// (the agent server, a second window, a scheduled run) shows without waiting for a poll. It watches
// the database file, its write-ahead log and the folder that holds them (the log may appear, or be
// removed and made again, while the watch runs). A burst of notices becomes one look on the next
// turn of the event loop; the workspace's data version decides whether anything is read, so a
// notice caused by the workspace's own writes costs one pragma a look. More looks follow for two
// seconds after the last notice, every 10 ms at first: a writer changes the log, then waits for the
// disk, and only then publishes its commit, with no notice of its own.
//
// The window's application makes one beside its workspace. Other users of a workspace (the
// command-line modes, the agent server, tests) catch up before they read and do without: each
// watch holds one of the user's few inotify instances.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QFileSystemWatcher;

namespace quillmere {

class Workspace;

class WorkspaceFileWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceFileWatch)

public:
    // Watches the workspace's file from the moment its database is open (now, or when an open in
    // the background is in) and calls refreshAfterExternalWrite after each burst of notices. A
    // workspace without a database is not watched. Stops when the workspace is destroyed.
    explicit WorkspaceFileWatch(Workspace& workspace, QObject* parent = nullptr);
    // Watches the database file at `path` alone; changed() is all it does.
    explicit WorkspaceFileWatch(const QString& path, QObject* parent = nullptr);
    ~WorkspaceFileWatch() override;

    // The files watched now: the database file and its log, each while it exists.
    QStringList watchedFiles() const;
    bool isWatching() const { return m_watcher != nullptr; }
    // Whether looks after a notice are still to come.
    bool isLooking() const { return m_lookQueued || m_again.isActive(); }

Q_SIGNALS:
    // The file may have changed: once after a burst of notices, then at each later look.
    void changed();

private:
    // Not watching yet, with the later looks' timer set up.
    explicit WorkspaceFileWatch(QObject* parent);
    void start(const QString& path);
    void stop();
    // Takes a notice: keeps the watch on the files that exist and queues one look.
    void noticed();
    void look();
    // Adds whichever of the database file and its log exist and are not watched.
    void watchWhatExists();

    QPointer<Workspace> m_workspace;
    QFileSystemWatcher* m_watcher = nullptr;
    QString m_database;
    QString m_log;
    bool m_lookQueued = false;
    // The next of the later looks after a notice, and the count of those already taken.
    QTimer m_again;
    int m_laterLook = 0;
};

} // namespace quillmere
