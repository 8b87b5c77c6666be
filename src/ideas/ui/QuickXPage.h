#pragma once
// The quick X post: one text field for one X post, counted by X's weighting against 280, handed
// to the window's review for posting on X. It stores no record, but its text is unsaved writing like
// any editor's: leaving asks, and a recovery copy keeps it over a crash or a quit. The draft the
// review posts is made from the trimmed text. Proofreading through the writing agent sits under the
// text; while no agent is connected it says so.

#include "publishing/PublicationRoutes.h"

#include <QLatin1StringView>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quillmere {

class Navigator;
class PageRegistry;
class RecoveryKeeper;
class StudioButton;
class StudioProofreadAction;

namespace ideas {

// The editor kind (and record id) of the quick X post's recovery copy.
using publishing::quickXRecoveryEditor;

class QuickXPage final : public QWidget {
    Q_OBJECT
public:
    explicit QuickXPage(Navigator& navigator, QWidget* parent = nullptr);
    ~QuickXPage() override;
    static void registerIn(PageRegistry& registry);

    QPlainTextEdit* textField() const { return m_text; }
    QLabel* counter() const { return m_counter; }
    StudioButton* reviewButton() const { return m_review; }
    StudioProofreadAction* proofreadAction() const { return m_proofread; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshCounter();
    // The text and whether a writing agent is connected, for the Proofread control.
    void refreshProofreading();

    Navigator& m_navigator;
    StudioButton* m_cancel;
    StudioButton* m_review;
    StudioProofreadAction* m_proofread = nullptr;
    QPlainTextEdit* m_text;
    QLabel* m_counter;
    RecoveryKeeper* m_recovery = nullptr;
};

} // namespace ideas
} // namespace quillmere
