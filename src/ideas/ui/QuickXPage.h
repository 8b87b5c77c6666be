#pragma once
// The quick X post: one text field for one X post, counted by X's weighting against 280, handed
// to the window's review for posting on X. It stores nothing: leaving it loses the text, and the
// draft the review posts is made from the trimmed text. Proofreading comes in a later build; its
// control says so.

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioButton;

namespace ideas {

class QuickXPage final : public QWidget {
    Q_OBJECT
public:
    explicit QuickXPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    QPlainTextEdit* textField() const { return m_text; }
    QLabel* counter() const { return m_counter; }
    StudioButton* reviewButton() const { return m_review; }
    StudioButton* proofreadButton() const { return m_proofread; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshCounter();

    Navigator& m_navigator;
    StudioButton* m_cancel;
    StudioButton* m_review;
    StudioButton* m_proofread;
    QPlainTextEdit* m_text;
    QLabel* m_counter;
};

} // namespace ideas
} // namespace quillmere
