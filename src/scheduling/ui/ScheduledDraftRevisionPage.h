#pragma once
// "Rewrite with notes" for a draft on the schedule: the draft's current wording, the notes the
// writer types for the writing connection, "Rewrite draft" (the content studio rewrites and stores
// the draft, so a queued post goes back to Ready to schedule) and "Restore earlier wording". The
// notes are unsaved writing until a rewrite takes them: the window's unsaved-writing question and
// the recovery copies cover them. Done (or Escape) leaves, except while a rewrite runs.

#include "providers/ContentStudio.h"
#include "scheduling/ScheduleRoutes.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace quillmere::editors {
class DraftBodyField;
}

namespace quillmere {
class Navigator;
class PageRegistry;
class RecoveryKeeper;
class StudioButton;
} // namespace quillmere

namespace quillmere::scheduling {

// The editor kind of the revision notes' recovery copies.
inline constexpr QLatin1StringView revisionRecoveryEditor{"scheduledRevision"};

class ScheduledDraftRevisionPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int notesLimit = 4000;
    using ModelSource = std::function<WritingModel()>;

    ScheduledDraftRevisionPage(ScheduledRevisionRoute route, Navigator& navigator, ModelSource model,
                               QWidget* parent = nullptr);
    ~ScheduledDraftRevisionPage() override;
    static void registerIn(PageRegistry& registry);

    const WorkspaceRecord& draft() const { return m_draft; }
    bool rewriting() const { return m_request.has_value(); }
    const std::optional<QString>& error() const { return m_error; }
    QString notes() const;
    editors::DraftBodyField* notesField() const { return m_notes; }
    StudioButton* doneButton() const { return m_done; }
    StudioButton* rewriteButton() const { return m_rewrite; }
    StudioButton* restoreButton() const { return m_restore; }

    void rewrite();
    void restore();
    void done();

private:
    QCoro::Task<void> runRewrite(QString notes);
    void refresh();

    Navigator& m_navigator;
    ModelSource m_model;
    WorkspaceRecord m_draft;
    std::function<void(const WorkspaceRecord&)> m_saved;
    std::optional<QString> m_request;
    std::optional<QString> m_error;
    RecoveryKeeper* m_recovery = nullptr;

    StudioButton* m_done;
    StudioButton* m_rewrite;
    QLabel* m_progress;
    QLabel* m_title;
    QLabel* m_text;
    QLabel* m_queuedNote;
    QLabel* m_reply;
    editors::DraftBodyField* m_notes;
    QLabel* m_errorLine;
    StudioButton* m_restore;
};

} // namespace quillmere::scheduling
