#pragma once
// A word-wrapped label whose text can be selected, for long texts such as a post's body.
//
// Qt measures such a label on the very document it shows: each size a layout asks of it lays the
// whole text out at the width asked and once more at the shown width, its preferred size takes
// several more, and each of those layouts also repaints the label. A page's layouts ask for its
// sizes several times after every change of the text. This label works the same sizes out on a
// document of its own, set up as the shown one, laying the text out once per width and keeping
// the sizes until its text, font, margins or style change; the shown document is laid out only
// for painting. A label set up otherwise (a frame, an indent, rich text) is measured by Qt.
#include <QLabel>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace quillmere {

class WrappedTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedTextLabel(const QString& text, QWidget* parent = nullptr);
    ~WrappedTextLabel() override;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    // Whether the sizes are worked out here: plain, wrapped, selectable, not empty text, no frame, indent or buddy.
    bool measuresItself() const;
    // What QLabel gives for a width, or for -1 its preferred size.
    QSize sizeForWidth(int width) const;
    // The measuring document's size with the text laid out `textWidth` wide, or as it prefers for -1.
    QSize documentSize(int textWidth) const;
    void forget() const;

    struct Measured {
        int textWidth = 0;
        QSize size;
    };
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable QString m_measuredText;
    mutable Qt::Alignment m_measuredAlignment;
    mutable std::vector<Measured> m_sizes;
};

} // namespace quillmere
