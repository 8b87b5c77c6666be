#pragma once
// Every way out of the program keeps the writer's words. The Quit command and the tray's "Quit
// Quillmere" ask the window's unsaved-changes question first; closing the window quits the same way
// where no system tray could bring it back; the end of the session asks when it may and otherwise
// keeps recovery copies; SIGTERM, SIGINT and SIGHUP, with nobody there to ask, keep recovery copies
// and quit cleanly.

#include <QObject>

#include <functional>

class QSessionManager;

namespace quillmere {

class RecoveryCopies;
class WorkspaceWindow;

// What the end of a session allows: the part of QSessionManager the guard uses.
class SessionEnd {
public:
    virtual ~SessionEnd() = default;
    // Whether the writer may be asked now; once asked, `release` lets the session go on.
    virtual bool allowsInteraction() = 0;
    virtual void release() = 0;
    // The writer chose to stay: the session does not end.
    virtual void cancel() = 0;
};

class QuitGuard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitGuard)
public:
    // `trayAvailable`: whether a system tray shows the icon that brings a closed window back.
    // `quit` ends the event loop (QCoreApplication::quit unless a test hands in its own).
    QuitGuard(WorkspaceWindow& window, RecoveryCopies& copies, bool trayAvailable, std::function<void()> quit = {});

    // The writer asked to quit: the unsaved-changes question first, when anything is unsaved.
    void requestQuit();
    // The session is ending (logout, shutdown).
    void commitData(SessionEnd& session);
    // SIGTERM, SIGINT or SIGHUP: keeps every unsaved editor’s copy, then quits.
    void terminate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool holdsUnsaved() const;
    // Asks through the window's guarded navigation; runs `proceed` when the writer may leave.
    void guardedLeave(std::function<void()> proceed);

    WorkspaceWindow& m_window;
    RecoveryCopies& m_copies;
    bool m_trayAvailable;
    std::function<void()> m_quit;
    // Quitting is under way: a close that comes with it passes.
    bool m_quitting = false;
};

} // namespace quillmere
