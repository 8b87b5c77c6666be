#pragma once
// The Proofread control an editor places under its text: the button, progress with a way to cancel,
// one message line, and the suggested corrections to apply together or dismiss. It knows nothing
// of models or storage: the editor hands it its current text, a check that produces a review and
// an apply function that takes the corrected text back. A review is applied only while the editor's
// text still equals the text the run began with; a run is cancelled when the control leaves the
// screen or is destroyed.

#include "base/CancellationToken.h"
#include "model/ProofreadReview.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTextDocument;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class StudioButton;
class StudioScrollView;

class StudioProofreadAction final : public QWidget {
    Q_OBJECT
public:
    using Check = std::function<QCoro::Task<ProofreadReview>(ProofreadDocument, CancellationToken)>;
    using Apply = std::function<void(const ProofreadDocument& corrected)>;

    StudioProofreadAction(Check check, Apply apply, QWidget* parent = nullptr);
    ~StudioProofreadAction() override;

    // The editor's current text, handed in on every change.
    void setDocument(const ProofreadDocument& document);
    const ProofreadDocument& document() const { return m_document; }
    // Why proofreading cannot run now; while set, the button is disabled and the reason shown.
    void setUnavailable(const std::optional<QString>& reason);
    // Shows the suggestions in a sheet over the window rather than under the button; closing the
    // sheet in any way drops the review and keeps the message.
    void setReviewInSheet(bool inSheet);

    // The button's run: nothing while one runs, while unavailable or without text.
    void start();
    // Ends the running check; it leaves no message.
    void cancel();
    // Applies every kept edit through the apply function, or refuses when the text changed.
    void applyReview();
    void dismiss();

    bool isRunning() const { return m_task.has_value(); }
    const std::optional<ProofreadReview>& review() const { return m_review; }
    const std::optional<QString>& message() const { return m_message; }
    // "1 suggested correction", "2 suggested corrections".
    static QString suggestionsTitle(qsizetype count);

    QPushButton* startButton() const;
    QPushButton* cancelButton() const;
    QPushButton* applyButton() const;
    QPushButton* dismissButton() const;
    QPushButton* disclosureButton() const;
    QLabel* messageLabel() const { return m_messageLabel; }
    // The open sheet of suggestions and its apply button; none while no sheet shows.
    QDialog* sheet() const { return m_sheet; }
    QPushButton* sheetApplyButton() const { return m_sheetApply; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<void> run(ProofreadDocument document, CancellationToken token);
    // Shows the state, keeping the keyboard on this control when a button it was on goes.
    void refresh();
    void showState();
    void showRows();
    void openSheet();

    Check m_check;
    Apply m_apply;
    ProofreadDocument m_document;
    std::optional<QString> m_unavailable;
    std::optional<CancellationToken> m_task;
    std::optional<ProofreadReview> m_review;
    std::optional<QString> m_message;
    bool m_showEdits = false;
    bool m_reviewInSheet = false;
    // The rows no longer show the review or its expanded state.
    bool m_rowsStale = true;

    StudioButton* m_start;
    QProgressBar* m_progress;
    QLabel* m_checking;
    StudioButton* m_cancel;
    QLabel* m_messageLabel;
    QWidget* m_suggestions;
    StudioButton* m_disclosure;
    StudioScrollView* m_scroll;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    StudioButton* m_applyButton;
    StudioButton* m_dismiss;
    QDialog* m_sheet = nullptr;
    QPushButton* m_sheetApply = nullptr;
};

// How an editor takes corrected text back: `text` replaces the field's text as one undo step that
// changes only the span between the parts both texts share at their start and end, so the caret
// and the scroll position stay and one undo brings the writer's text back.
void replaceAsOneEdit(QTextDocument* document, const QString& text);
void replaceAsOneEdit(QLineEdit* field, const QString& text);

} // namespace quillmere
