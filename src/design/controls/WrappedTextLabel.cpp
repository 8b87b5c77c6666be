#include "design/controls/WrappedTextLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include <QPaintEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere {

namespace {

// The widths kept per text: the preferred size, one line, the widest word and a few shown widths.
constexpr size_t keptSizes = 8;

// New words past which a text is laid out whole rather than word by word; and the words whose
// widths are kept at most (about a hundred short posts' worth).
constexpr qsizetype mostNewWords = 16;
constexpr qsizetype mostKeptWords = 4096;
// Qt shapes a longer run of text in pieces, whose ends a word's neighbours do not show.
constexpr qsizetype longestParagraph = 4096;

// The code point at `i` of the text, stepping `i` past a surrogate pair's first half; nothing for
// a lone surrogate.
std::optional<char32_t> codePointAt(QStringView text, qsizetype& i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[++i]);
    if (c.isSurrogate())
        return std::nullopt;
    return c.unicode();
}

// Whether each word of the text is laid out zero wide as it is among just its neighbours. The
// text is Latin, with the digits, punctuation, symbols and marks that every script shares: those
// take the script of the letters around them, however far back, and another script's letters
// would change how they are shaped and which font draws them. It holds no tab or other special
// space, no control or format character (a soft hyphen, a joiner, a line separator), no object
// or right-to-left character, no paragraph that starts with a space and none as long as Qt's
// pieces.
bool wordsStandApart(QStringView text)
{
    qsizetype paragraphStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype at = i;
        const std::optional<char32_t> c = codePointAt(text, i);
        if (!c)
            return false;
        if (*c == u'\n') {
            paragraphStart = i + 1;
            continue;
        }
        if (i + 1 - paragraphStart >= longestParagraph)
            return false;
        if (*c == u' ') {
            if (at == paragraphStart)
                return false;
            continue;
        }
        // Printable ASCII is Latin or shared, left to right; the rest of ASCII is control characters.
        if (*c < 0x80) {
            if (*c < 0x20 || *c == 0x7F)
                return false;
            continue;
        }
        // A line or paragraph separator is a space to QChar, and a format character is every
        // joiner, mark of direction and soft hyphen.
        const QChar::Category category = QChar::category(*c);
        const QChar::Direction direction = QChar::direction(*c);
        const QChar::Script script = QChar::script(*c);
        if (*c == QChar::ObjectReplacementCharacter || QChar::isSpace(*c) || category == QChar::Other_Control
            || category == QChar::Other_Format || direction == QChar::DirR || direction == QChar::DirAL
            || direction == QChar::DirAN
            || (script != QChar::Script_Latin && script != QChar::Script_Common && script != QChar::Script_Inherited))
            return false;
    }
    return true;
}

// Whether the text holds a Latin letter: the shared characters of a paragraph that does are shaped
// as Latin, those of one that does not as common to every script.
bool holdsLatin(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::optional<char32_t> c = codePointAt(text, i);
        if (!c)
            continue;
        // Of ASCII, the letters alone are Latin.
        if (*c < 0x80 ? (*c | 0x20) >= u'a' && (*c | 0x20) <= u'z' : QChar::script(*c) == QChar::Script_Latin)
            return true;
    }
    return false;
}

// A word of a paragraph as Qt's line layout ends it, [start, end), and the spaces after it,
// [end, next); with its neighbours, the character before it with the spaces between them and
// the spaces after it with the character after them, which decide where its line starts and ends
// and how its first and last letters are shaped.
struct Word {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    qsizetype before = 0;
    qsizetype after = 0;

    Word(QStringView paragraph, qsizetype start, qsizetype end, qsizetype next)
        : start(start)
        , end(end)
        , next(next)
        , before(start)
        , after(next)
    {
        while (before > 0 && paragraph[before - 1] == u' ')
            --before;
        if (before > 0)
            --before;
        if (before > 0 && paragraph[before].isLowSurrogate() && paragraph[before - 1].isHighSurrogate())
            --before;
        if (after < paragraph.size())
            ++after;
        if (after < paragraph.size() && paragraph[after - 1].isHighSurrogate() && paragraph[after].isLowSurrogate())
            ++after;
    }
};

// The key a word's width is kept under: the word between its neighbours, and how the paragraph's
// shared characters are shaped. The text holds no control character, so U+0001 marks the word's
// ends and U+0002 or U+0003 the paragraph's script.
void wordKey(QString& key, QStringView paragraph, bool latin, const Word& word)
{
    key.resize(0);
    key.append(QChar(latin ? 0x0002 : 0x0003));
    key.append(paragraph.sliced(word.before, word.start - word.before));
    key.append(QChar(0x0001));
    key.append(paragraph.sliced(word.start, word.end - word.start));
    key.append(QChar(0x0001));
    key.append(paragraph.sliced(word.end, word.after - word.end));
}

// The width of a word laid out as the measuring document lays out a paragraph zero wide, a line
// per word, between the word's neighbours; nothing when the word does not get a line of its own
// there, or when its neighbours hold no Latin letter and the paragraph's would shape the word's
// shared characters otherwise.
std::optional<qreal> measureWord(QStringView paragraph, bool latin, const Word& word, const QFont& font, const QTextOption& option)
{
    const QStringView around = paragraph.sliced(word.before, word.after - word.before);
    if (holdsLatin(around) != latin)
        return std::nullopt;
    QTextLayout layout(around.toString(), font);
    layout.setTextOption(option);
    const qsizetype start = word.start - word.before;
    const qsizetype next = word.next - word.before;
    std::optional<qreal> width;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        // The word's own line, from its first letter to the spaces after it.
        if (line.textStart() == start && line.textStart() + line.textLength() == next)
            width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}

} // namespace

WrappedTextLabel::WrappedTextLabel(const QString& text, Selection selection, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    if (selection == Selection::selectable)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

WrappedTextLabel::Setup WrappedTextLabel::setup() const
{
    return {text(), alignment(), wordWrap(), textFormat(), textInteractionFlags(), minimumWidth(), margin(), indent(), frameWidth(),
        buddy() != nullptr};
}

void WrappedTextLabel::followSetup() const
{
    // setText and the other setters are not virtual: what was measured is kept beside the sizes and compared.
    Setup now = setup();
    if (now == m_measured)
        return;
    // A new text alone keeps the documents, set up as they are, and puts the text in them.
    Setup before = m_measured;
    before.text = now.text;
    const bool textAlone = before == now;
    std::unique_ptr<QTextDocument> shown = textAlone ? std::move(m_document) : nullptr;
    std::unique_ptr<QTextDocument> other = textAlone ? std::move(m_otherWidths) : nullptr;
    forget();
    m_measured = std::move(now);
    for (std::unique_ptr<QTextDocument>* kept : {&shown, &other}) {
        if (*kept)
            fill(**kept);
    }
    // The words' widths follow the font and the rest of the setup, not the text. They are kept
    // only by a label whose text changes: one that shows a single text has no use for them.
    if (!textAlone)
        m_wordWidths.clear();
    else
        m_textChanges = true;
    m_document = std::move(shown);
    m_otherWidths = std::move(other);
}

WrappedTextLabel::~WrappedTextLabel() = default;

void WrappedTextLabel::forget() const
{
    m_sizes.clear();
    m_oneLineHeight.reset();
    m_oneLineWorkedOut = false;
    m_widestWord.reset();
    m_document.reset();
    m_otherWidths.reset();
}

bool WrappedTextLabel::measuresItself() const
{
    // An empty label is cheap to measure, and Qt measures one never given a text as no text at all.
    return !text().isEmpty() && textFormat() == Qt::PlainText && wordWrap() && frameWidth() == 0 && indent() <= 0 && !buddy()
        && (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
}

std::unique_ptr<QTextDocument> WrappedTextLabel::makeDocument() const
{
    // Set up as QLabel sets up the document it shows. Without a page size the document lays
    // nothing out while it is set up: only the widths asked are laid out.
    auto document = std::make_unique<QTextDocument>();
    document->setPageSize(QSizeF(0, 0));
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font());
    document->documentLayout()->setProperty(
        "cursorWidth", style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, const_cast<WrappedTextLabel*>(this)));
    document->setDefaultTextOption(textOption(document->defaultTextOption()));
    // Kept by the document when its text is replaced, unlike its root frame's format.
    document->setDocumentMargin(0);
    fill(*document);
    return document;
}

QTextOption WrappedTextLabel::textOption(QTextOption option) const
{
    option.setAlignment(Qt::Alignment(QFlag(int(m_measured.alignment) | Qt::TextWordWrap | Qt::TextExpandTabs)));
    option.setWrapMode(QTextOption::WordWrap);
    return option;
}

void WrappedTextLabel::fill(QTextDocument& document) const
{
    // Without a page size the document lays nothing out while its text goes in.
    document.setPageSize(QSizeF(0, 0));
    document.setPlainText(m_measured.text);
    // Each layout keeps the shaped text, so painting after it shapes nothing again.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
}

int WrappedTextLabel::shownTextWidth() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin()).width();
}

QSize WrappedTextLabel::documentSize(int textWidth) const
{
    followSetup();
    const auto known = std::find_if(m_sizes.begin(), m_sizes.end(), [textWidth](const Measured& measured) {
        return measured.textWidth == textWidth;
    });
    if (known != m_sizes.end())
        return known->size;
    // The shown width is laid out in the document that is painted, and stays laid out there;
    // the other widths a layout asks about (the widest word, the preferred size) in a document of their own.
    std::unique_ptr<QTextDocument>& document = textWidth == shownTextWidth() ? m_document : m_otherWidths;
    if (!document)
        document = makeDocument();
    if (textWidth < 0) {
        document->adjustSize();
    } else {
        document->setTextWidth(textWidth);
        if (textWidth == 0)
            learnWordWidths(*document);
    }
    const QSizeF size = document->size();
    const QSize measured(int(std::ceil(size.width())), int(std::ceil(size.height())));
    keep(Measured{textWidth, measured});
    if (!std::exchange(m_oneLineWorkedOut, true))
        m_oneLineHeight = oneLineHeight(*document);
    return measured;
}

std::optional<int> WrappedTextLabel::widestWordFromKnownWords() const
{
    const QStringView text(m_measured.text);
    // Past its bound the store of widths starts afresh, from a text laid out whole.
    if (m_wordWidths.isEmpty() || m_wordWidths.size() > mostKeptWords || minimumWidth() > 0 || !wordsStandApart(text))
        return std::nullopt;
    // A paragraph's words end where Qt's line layout ends them: at every space (even one the
    // Unicode rules would not break at, after an opening bracket), and where a line may break
    // between two letters.
    struct NewWord {
        QStringView paragraph;
        bool latin = false;
        Word word;
        QString key;
    };
    std::vector<NewWord> newWords;
    qreal widest = 0;
    QString key;
    for (const QStringView paragraph : text.tokenize(u'\n')) {
        const bool latin = holdsLatin(paragraph);
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph.data(), paragraph.size());
        qsizetype opportunity = 0;
        for (qsizetype start = 0; start < paragraph.size();) {
            while (opportunity >= 0 && opportunity <= start)
                opportunity = breaks.toNextBoundary();
            qsizetype end = start + 1;
            while (end < paragraph.size() && end != opportunity && paragraph[end] != u' ')
                ++end;
            qsizetype next = end;
            while (next < paragraph.size() && paragraph[next] == u' ')
                ++next;
            const Word word(paragraph, start, end, next);
            wordKey(key, paragraph, latin, word);
            if (const auto known = m_wordWidths.constFind(key); known != m_wordWidths.constEnd()) {
                widest = std::max(widest, *known);
            } else if (std::none_of(newWords.begin(), newWords.end(), [&](const NewWord& seen) { return seen.key == key; })) {
                // Many new words (a text replaced rather than edited) are laid out faster whole.
                if (qsizetype(newWords.size()) == mostNewWords)
                    return std::nullopt;
                newWords.push_back({paragraph, latin, word, key});
            }
            start = next;
        }
    }
    const QTextOption option = textOption(QTextOption());
    for (const NewWord& fresh : newWords) {
        const std::optional<qreal> width = measureWord(fresh.paragraph, fresh.latin, fresh.word, font(), option);
        if (!width)
            return std::nullopt;
        m_wordWidths.insert(fresh.key, *width);
        widest = std::max(widest, *width);
    }
    return int(std::ceil(widest));
}

void WrappedTextLabel::learnWordWidths(const QTextDocument& laidOut) const
{
    if (!m_textChanges || !wordsStandApart(m_measured.text))
        return;
    // Zero wide, each line holds one word and the spaces after it. A text of more words than the
    // store keeps is not kept at all, rather than dropped and kept again at each change.
    qsizetype lines = 0;
    for (QTextBlock block = laidOut.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    if (lines > mostKeptWords)
        return;
    if (m_wordWidths.size() + lines > mostKeptWords)
        m_wordWidths.clear();
    QString key;
    for (QTextBlock block = laidOut.begin(); block.isValid(); block = block.next()) {
        const QString paragraph = block.text();
        const bool latin = holdsLatin(paragraph);
        const QTextLayout* layout = block.layout();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const qsizetype start = line.textStart();
            const qsizetype next = start + line.textLength();
            qsizetype end = next;
            while (end > start && paragraph[end - 1] == u' ')
                --end;
            if (end == start)
                continue;
            wordKey(key, paragraph, latin, Word(paragraph, start, end, next));
            m_wordWidths.insert(key, line.naturalTextWidth());
        }
    }
}

std::optional<int> WrappedTextLabel::oneLineHeight(const QTextDocument& laidOut)
{
    // A paragraph on one line is as high as its highest glyph above the baseline and its lowest
    // below, each of which some line of any layout of it holds; a line's height is rounded up.
    // A paragraph that breaks its line itself (a line separator, as pasted text often holds) is
    // never on one line: it is laid out as it is.
    const auto breaksItself = [](const QString& text) {
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            const char16_t code = c.unicode();
            return (code >= 0x000A && code <= 0x000D) || code == 0x0085 || code == QChar::LineSeparator
                || code == QChar::ParagraphSeparator;
        });
    };
    qreal height = 0;
    for (QTextBlock block = laidOut.begin(); block.isValid(); block = block.next()) {
        if (breaksItself(block.text()))
            return std::nullopt;
        const QTextLayout* layout = block.layout();
        qreal ascent = 0;
        qreal descent = 0;
        qreal leading = 0;
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            ascent = std::max(ascent, line.ascent());
            descent = std::max(descent, line.descent());
            if (line.leadingIncluded())
                leading = std::max(leading, line.leading());
        }
        height += std::ceil(ascent + descent + leading);
    }
    return int(std::ceil(height));
}

void WrappedTextLabel::keep(Measured measured) const
{
    if (m_sizes.size() >= keptSizes)
        m_sizes.erase(m_sizes.begin());
    m_sizes.push_back(measured);
}

QSize WrappedTextLabel::sizeForWidth(int width) const
{
    // QLabel's own rule for a wrapped, selectable plain text without frame or indent.
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const int extra = 2 * margin();
    const int textWidth = width >= 0 ? std::max(width - extra - margins.left() - margins.right(), 0) : -1;
    return aroundText(documentSize(textWidth));
}

QSize WrappedTextLabel::aroundText(QSize text) const
{
    const QMargins margins = contentsMargins();
    const int extra = 2 * margin();
    const QSize contents(text.width() + extra + margins.left() + margins.right(),
        text.height() + extra + margins.top() + margins.bottom());
    return contents.expandedTo(minimumSize());
}

int WrappedTextLabel::heightForWidth(int width) const
{
    if (measuresItself())
        return sizeForWidth(width).height();
    // Qt's own measure, once per width.
    followSetup();
    const auto known = std::find_if(m_sizes.begin(), m_sizes.end(), [width](const Measured& measured) {
        return measured.textWidth == width;
    });
    if (known != m_sizes.end())
        return known->size.height();
    const int height = QLabel::heightForWidth(width);
    keep(Measured{width, QSize(0, height)});
    return height;
}

void WrappedTextLabel::setColumnDecidesWidth(bool decides)
{
    if (m_columnDecidesWidth == decides)
        return;
    m_columnDecidesWidth = decides;
    updateGeometry();
}

QSize WrappedTextLabel::sizeHint() const
{
    if (!measuresItself())
        return QLabel::sizeHint();
    if (m_columnDecidesWidth) {
        // Once laid out, it prefers the width it is shown at: each layout around it asks its
        // height at the layout's own preferred width, and that is then the height measured for
        // the shown text already, not another layout of the whole text at a width nobody sees.
        if (testAttribute(Qt::WA_Resized) && width() > 0)
            return {width(), heightForWidth(width())};
        return minimumSizeHint();
    }
    ensurePolished();
    return sizeForWidth(-1);
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    if (!measuresItself())
        return QLabel::minimumSizeHint();
    ensurePolished();
    // One line high at most, and as wide as the widest word. Any layout of the text tells how
    // high each paragraph is on one line, so one line is not laid out on its own.
    followSetup();
    if (!m_widestWord) {
        const std::optional<int> known = widestWordFromKnownWords();
        m_widestWord = known ? aroundText({*known, 0}).width() : sizeForWidth(0).width();
    }
    const int oneLine =
        m_oneLineHeight ? aroundText({0, *m_oneLineHeight}).height() : sizeForWidth(QWIDGETSIZE_MAX).height();
    const int height = m_columnDecidesWidth ? oneLine : std::min(oneLine, sizeForWidth(-1).height());
    return {*m_widestWord, height};
}

void WrappedTextLabel::paintText()
{
    // As QLabel paints a selectable text without selection, from the measuring document laid out
    // at the shown width: the shown document is left alone until the text is selected.
    const QRect shown = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    documentSize(shown.width());
    if (!m_document)
        m_document = makeDocument();
    if (m_document->textWidth() != shown.width())
        m_document->setTextWidth(shown.width());
    QPainter painter(this);
    drawFrame(&painter);
    // Aligned up or down by hand, as the document lays out only across.
    const qreal height = m_document->documentLayout()->documentSize().height();
    qreal top = 0;
    if (alignment() & Qt::AlignVCenter)
        top = std::max((shown.height() - height) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        top = std::max(shown.height() - height, qreal(0));
    const QRectF area = QRectF(shown.x(), top + shown.y(), shown.width(), shown.height()).toAlignedRect();
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(area.topLeft());
    painter.setClipRect(area.translated(-area.x(), -area.y()));
    m_document->documentLayout()->draw(&painter, context);
}

bool WrappedTextLabel::paintsItself() const
{
    // With a selection or the focus, Qt's document shows them; a style sheet may change colours.
    return measuresItself() && !hasFocus() && !hasSelectedText() && !style()->inherits("QStyleSheetStyle");
}

void WrappedTextLabel::paintEvent(QPaintEvent* event)
{
    if (paintsItself()) {
        paintText();
        return;
    }
    // The first paint after a change lays the shown text out, and that layout asks for the whole
    // label to be painted again, on the next frame: a paint of the whole label leaves that ask out.
    const bool whole = event->region().contains(rect());
    const bool blocked = testAttribute(Qt::WA_UpdatesDisabled);
    if (whole && !blocked)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::paintEvent(event);
    if (whole && !blocked)
        setAttribute(Qt::WA_UpdatesDisabled, false);
}

bool WrappedTextLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        m_wordWidths.clear();
        forget();
        break;
    case QEvent::ContentsRectChange:
        forget();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace quillmere
