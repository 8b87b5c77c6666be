#pragma once
// The Substack box of the newsletter editor's settings: where the newsletter stands on Substack (its
// state, its scheduled time, the last error, the chosen publication) and only the actions that fit
// that state: save the draft to Substack, check its status, go to the send page to publish now or
// to choose a time, cancel a scheduled send, confirm that the writer has looked at an unconfirmed
// send, and open the draft in Substack's own editor. It keeps no copy of the newsletter: the editor
// shows it the record it holds and whether that has unsaved edits, and hears of the record each
// action returns, of any failure's sentence and of the request for the send page. The whole action
// row is disabled while any Substack action runs, and comes back by itself when it ends.

#include "newsletters/Substack.h"
#include "workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;

namespace quillmere {
class StudioButton;
class StudioExternalLink;
class Workspace;
} // namespace quillmere

namespace quillmere::newsletters {

class NewsletterSubstackControls final : public QWidget {
    Q_OBJECT
public:
    // What the box hands back to the editor around it.
    struct Editor {
        // Adopt this record as the newsletter.
        std::function<void(const WorkspaceRecord&)> updated;
        // Show this sentence; none clears it.
        std::function<void(const std::optional<QString>&)> report;
        // Open the send page: true to choose a time, false to publish now.
        std::function<void(bool scheduling)> reviewSend;
    };
    // `substack` makes the service value for one action.
    NewsletterSubstackControls(Workspace& workspace, NewsletterStatus& status, std::function<Substack()> substack,
                               Editor editor, QWidget* parent = nullptr);

    // Shows the newsletter as the editor holds it.
    void setRecord(const WorkspaceRecord& record, bool hasEdits);
    const WorkspaceRecord& record() const { return m_record; }

private:
    using Action = std::function<QCoro::Task<WorkspaceRecord>(const Substack&, const QString& newsletterID)>;
    // Clears the editor's sentence and carries the action out; the editor hears of the record it
    // returns or, after a failure, of the stored copy and the failure's sentence.
    void run(Action action);
    void refresh();
    // The keyboard back on the row once an action pressed from it has ended, when it went nowhere.
    void giveKeyboardBack();
    void askToCancel();
    void askToAcknowledge();
    // A question whose `button` acts and whose other button (`keepText`, else Cancel) leaves things
    // as they are and answers Return and Escape.
    QMessageBox* confirmation(const QString& name, const QString& text, const QString& button, bool destructive,
                              const QString& keepText = {});

    Workspace& m_workspace;
    NewsletterStatus& m_status;
    std::function<Substack()> m_substack;
    Editor m_editor;
    WorkspaceRecord m_record;
    bool m_hasEdits = false;

    QLabel* m_state;
    QLabel* m_scheduled;
    QProgressBar* m_progress;
    StudioExternalLink* m_open = nullptr;
    QWidget* m_statusRow;
    QWidget* m_linkRow;
    QLabel* m_error;
    QLabel* m_publication;
    QWidget* m_actions;
    StudioButton* m_sync;
    StudioButton* m_refresh;
    StudioButton* m_review;
    StudioButton* m_schedule;
    StudioButton* m_cancel;
    StudioButton* m_acknowledge;
    QLabel* m_hint;
    QPointer<QMessageBox> m_asking;
    // The row's button that held the keyboard when an action turned the row off.
    QPointer<QWidget> m_keyboardLeft;
};

} // namespace quillmere::newsletters
