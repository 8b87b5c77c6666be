#pragma once
// An idea's title and text on its card: collapsed to two lines of title and five of text, with
// "Show more" offered only when the laid-out text really is cut, and "Show less" once expanded.
// Each card has its own, so expanding one card leaves the others as they are.

#include <QWidget>

class QLabel;

namespace quillmere {

class StudioButton;

namespace ideas {

class IdeaExcerpt final : public QWidget {
    Q_OBJECT
public:
    IdeaExcerpt(const QString& title, const QString& text, QWidget* parent = nullptr);
    void setContent(const QString& title, const QString& text);
    bool isExpanded() const { return m_expanded; }
    // Shown when expanded, or when the collapsed excerpt cuts the title or the text.
    StudioButton* toggle() const { return m_toggle; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* textLabel() const { return m_textLabel; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit(int width);

    QString m_title;
    QString m_text;
    bool m_expanded = false;
    int m_fittedWidth = -1;
    QLabel* m_titleLabel;
    QLabel* m_textLabel;
    StudioButton* m_toggle;
};

// The text as at most `lines` lines of `width` pixels in `font`, the last one ending in an ellipsis
// when the text goes on; `cut` tells whether it did.
QString limitedText(const QString& text, const QFont& font, int width, int lines, bool* cut = nullptr);

} // namespace ideas
} // namespace quillmere
