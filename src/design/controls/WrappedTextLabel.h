#pragma once
// A word-wrapped plain-text label, selectable for long texts such as a post's body.
//
// Qt measures a selectable label on the very document it shows: each size a layout asks of it
// lays the whole text out at the width asked and once more at the shown width, its preferred size
// takes several more, and each of those layouts also repaints the label. A page's layouts ask for
// its sizes several times after every change of the text. This label works the same sizes out on
// documents of its own, set up as the shown one, laying the text out once per width: the shown
// width in the one it paints the text from while nothing is selected, the other widths in a second
// one, so that painting lays nothing out again. Qt's document is laid out only once the text is
// selected or focused. A label that is not selectable, or set up otherwise (a frame, an indent,
// rich text), is measured by Qt, each width once. The sizes are kept until the text, font,
// margins, alignment or style change.
//
// The smallest width, that of the widest word, takes a layout of the whole text zero wide. A
// label whose text changes a little at a time (the body of a post being saved) keeps the width
// of each word it laid out so, beside its neighbours, and answers a new text from those widths,
// laying out only its new words, each among its neighbours.
#include <QHash>
#include <QLabel>
#include <QTextOption>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace quillmere {

class WrappedTextLabel : public QLabel {
    Q_OBJECT
public:
    enum class Selection { selectable, plain };
    explicit WrappedTextLabel(const QString& text, Selection selection = Selection::selectable, QWidget* parent = nullptr);
    ~WrappedTextLabel() override;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For a label in a column whose width the column decides (a scroll area's page, say): it
    // prefers no width of its own, so its preferred size is its smallest (the widest word, one
    // line) and the several layouts of Qt's preferred size are never made; once laid out, it
    // prefers the width it has, whose height it has measured. Heights for a width stay exact.
    void setColumnDecidesWidth(bool decides);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the sizes are worked out here: plain, wrapped, selectable, not empty text, no frame, indent or buddy.
    bool measuresItself() const;
    // What QLabel gives for a width, or for -1 its preferred size.
    QSize sizeForWidth(int width) const;
    // The label's size around a text of this size: its margins added, and at least its minimum.
    QSize aroundText(QSize text) const;
    // The measuring document's size with the text laid out `textWidth` wide, or as it prefers for -1.
    QSize documentSize(int textWidth) const;
    // The width of the measured text laid out zero wide, from the widths of its words kept from
    // earlier texts and its new words laid out each among its neighbours; nothing when the text
    // holds what its words' neighbours alone do not decide (see wordsStandApart), or more than a
    // few new words.
    std::optional<int> widestWordFromKnownWords() const;
    // Keeps the width of each word of `laidOut`, a document of the text laid out zero wide.
    void learnWordWidths(const QTextDocument& laidOut) const;
    // `option` set up as the measuring documents lay the text out.
    QTextOption textOption(QTextOption option) const;
    std::unique_ptr<QTextDocument> makeDocument() const;
    // Puts the measured text in a document set up by makeDocument, leaving it unlaid.
    void fill(QTextDocument& document) const;
    // The height of the text with each paragraph on one line, from any layout of it; nothing
    // when a paragraph breaks its own lines.
    static std::optional<int> oneLineHeight(const QTextDocument& laidOut);
    // The width the text is laid out at as the label is now.
    int shownTextWidth() const;
    void forget() const;
    // Whether the text is painted here, from the measuring document: not while selected or focused.
    bool paintsItself() const;
    void paintText();
    // What the sizes depend on besides the font, margins and style (which send events).
    struct Setup {
        QString text;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextInteractionFlags interaction;
        int minimumWidth = 0;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        bool buddy = false;
        bool operator==(const Setup&) const = default;
    };
    Setup setup() const;
    // Forgets the sizes kept when the setup changed since they were worked out.
    void followSetup() const;

    struct Measured {
        int textWidth = 0;
        QSize size;
    };
    void keep(Measured measured) const;
    // The document painted, laid out at the shown width, and the one the other widths are measured in.
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable std::unique_ptr<QTextDocument> m_otherWidths;
    mutable Setup m_measured;
    mutable std::vector<Measured> m_sizes;
    mutable std::optional<int> m_oneLineHeight;
    mutable bool m_oneLineWorkedOut = false;
    // The width of the widest word of the text, once worked out.
    mutable std::optional<int> m_widestWord;
    // The width of each word laid out zero wide, by the word and its neighbours (see wordKey), kept
    // across texts until the font, style or any setup but the text changes. Only a label whose
    // text has changed keeps them.
    mutable QHash<QString, qreal> m_wordWidths;
    mutable bool m_textChanges = false;
    bool m_columnDecidesWidth = false;
};

} // namespace quillmere
