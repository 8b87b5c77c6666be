#pragma once
// The plan editor without its window: the draft, the saved plan it is based on, a pending
// suggestion and the text before the last applied suggestion or import, kept in a recovery copy
// (editor "plan", named by the host's recovery identity) by the state's own RecoveryKeeper, a
// couple of seconds after the last change or at once when the program goes, so the draft survives
// leaving the page, a restart, a quit or the end of the session. Saving goes through the host's
// save function, which stores the plan only while the plan it holds still equals `base`; the copy
// is removed only once the plan is stored.

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class RecoveryCopies;
class RecoveryKeeper;
} // namespace quillmere

namespace quillmere::editors {

class PlanEditorState {
public:
    // Stores (markdown, base); throws an error whose description is one sentence.
    using Save = std::function<void(const QString& markdown, const QString& base)>;
    static constexpr const char* recoveryEditor = "plan";

    // Opens on the saved plan `markdown`, or on the copy kept under `recoveryID` (the one the writer
    // chose to restore first). Without copies (a tool) nothing is kept.
    PlanEditorState(RecoveryCopies* copies, QString recoveryID, const QString& markdown);
    ~PlanEditorState();
    PlanEditorState(const PlanEditorState&) = delete;
    PlanEditorState& operator=(const PlanEditorState&) = delete;

    const QString& draft() const { return m_draft; }
    const QString& base() const { return m_base; }
    const QString& markdown() const { return m_markdown; }
    const std::optional<QString>& candidate() const { return m_candidate; }
    const std::optional<QString>& candidateBase() const { return m_candidateBase; }
    const std::optional<QString>& previous() const { return m_previous; }
    // The saved plan changed since the draft's base was taken.
    bool baseOutdated() const { return m_base != m_markdown; }
    // Words the writer would lose by leaving without the copy.
    bool holdsUnsaved() const { return m_draft != m_base || baseOutdated(); }

    void setDraft(const QString& draft);
    // The host's saved plan changed (a reload, another window, the agent server).
    void setMarkdown(const QString& markdown) { m_markdown = markdown; }
    // Writes the copy as it stands (a change of the window's state, a quit).
    void keep();
    // The one writer of the copy; it answers the program's ways out whether the draft is unsaved.
    const RecoveryKeeper& keeper() const { return *m_keeper; }

    // Save plan: checks the plan rules, stores through `save`, and only then removes the copy.
    // On failure the sentence; draft, base and copy stay.
    std::optional<QString> save(const Save& save);
    // Cancel: the copy goes; the draft is dropped.
    void cancel();
    // Compare latest saved plan: the saved plan's text, now the base the next save replaces.
    QString compareLatest();

    // A generation's result computed from `from`; kept in the copy.
    void suggest(const QString& result, const QString& from);
    // Apply to draft; the refusal sentence when the draft changed since the suggestion.
    std::optional<QString> apply();
    void discard();
    void undo();
    // An import: the text before it is offered back even when the read fails.
    void beginImport() { m_previous = m_draft; }

    // What the recovery copy holds.
    QJsonObject copy() const;

private:
    // A change: the keeper writes the copy once the changes pause.
    void changed();

    std::unique_ptr<RecoveryKeeper> m_keeper;
    QString m_markdown;
    QString m_draft;
    QString m_base;
    std::optional<QString> m_candidate;
    std::optional<QString> m_candidateBase;
    std::optional<QString> m_previous;
    // Saved or cancelled: nothing more is kept.
    bool m_finished = false;
};

} // namespace quillmere::editors
