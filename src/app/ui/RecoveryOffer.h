#pragma once
// Words kept from an earlier session come back: once the window first shows, it asks about each
// recovery copy of its workspace in turn, "Restore" opening the copy's editor with the kept text in
// it (still unsaved), "Discard" removing the copy. A question closed without an answer leaves its
// copy for the next launch.

#include "platform/preferences/RecoveryCopies.h"

#include <QObject>
#include <QPointer>

class QMessageBox;

namespace quillmere {

class PageRegistry;
class WorkspaceWindow;

class RecoveryOffer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecoveryOffer)
public:
    RecoveryOffer(WorkspaceWindow& window, const PageRegistry& registry, RecoveryCopies& copies);

    QMessageBox* question() const { return m_question; }
    // The first words of a copy, as the question shows them.
    static QString preview(const RecoveryCopy& copy);

private:
    void askNext();
    void restore(const RecoveryCopy& copy);

    WorkspaceWindow& m_window;
    const PageRegistry& m_registry;
    RecoveryCopies& m_copies;
    QList<RecoveryCopy> m_waiting;
    QPointer<QMessageBox> m_question;
};

} // namespace quillmere
