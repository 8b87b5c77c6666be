#include "app/ui/QuitGuard.h"

#include "app/ui/WorkspaceWindow.h"
#include "platform/preferences/RecoveryCopies.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>

namespace quillmere {

namespace {

class SessionManagerEnd final : public SessionEnd {
public:
    explicit SessionManagerEnd(QSessionManager& manager)
        : m_manager(manager)
    {
    }
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void release() override { m_manager.release(); }
    void cancel() override { m_manager.cancel(); }

private:
    QSessionManager& m_manager;
};

} // namespace

QuitGuard::QuitGuard(WorkspaceWindow& window, RecoveryCopies& copies, bool trayAvailable, std::function<void()> quit)
    : QObject(&window)
    , m_window(window)
    , m_copies(copies)
    , m_trayAvailable(trayAvailable)
    , m_quit(quit ? std::move(quit) : std::function<void()>([] { QCoreApplication::quit(); }))
{
    window.installEventFilter(this);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            SessionManagerEnd session(manager);
            commitData(session);
        });
    }
}

bool QuitGuard::holdsUnsaved() const { return m_window.dirty(); }

void QuitGuard::guardedLeave(std::function<void()> proceed) { m_window.navigate(std::move(proceed)); }

void QuitGuard::requestQuit()
{
    guardedLeave([this] {
        m_quitting = true;
        m_quit();
    });
}

void QuitGuard::commitData(SessionEnd& session)
{
    // Whatever the writer answers, or if nobody can, the words are on disk first.
    m_copies.keepAll();
    if (!holdsUnsaved() || !session.allowsInteraction())
        return;
    bool leaving = false;
    guardedLeave([&leaving] { leaving = true; });
    // The session waits for the answer.
    if (QPointer<QMessageBox> question = m_window.guardDialog()) {
        QEventLoop loop;
        connect(question, &QObject::destroyed, &loop, &QEventLoop::quit);
        connect(question, &QMessageBox::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }
    session.release();
    if (leaving)
        m_quitting = true; // the session closes the window next
    else
        session.cancel();
}

void QuitGuard::terminate()
{
    m_copies.keepAll();
    m_quitting = true;
    m_quit();
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event)
{
    // With a tray the closed window waits there; without one, closing it is quitting.
    if (watched == &m_window && event->type() == QEvent::Close && !m_quitting) {
        if (m_trayAvailable) {
            // The editors wait in the hidden window; their copies are on disk meanwhile.
            m_copies.keepAll();
            return QObject::eventFilter(watched, event);
        }
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere
