/*
 * Draws a newsletter draft as a read-only rich text page, built from a title, a subtitle, an
 * optional cover and a Markdown body. The setters store a changed value and have the whole
 * document built anew; a changed body is first parsed into JSON blocks, after a short pause unless
 * it is the first one. The rebuild writes the heading parts and then walks the blocks, going into
 * quotes, lists and items recursively, with one cursor carrying the writing position along. Text
 * runs inside a block start from the character format that block was begun with. Clicked links
 * come back to the widget, which checks them before opening.
 */
#include "newsletters/ui/NewsletterPreview.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurface.h"
#include "newsletters/NewsletterDocument.h"
#include "workspace/WorkspaceError.h"

#include <QDesktopServices>
#include <QTextFormat>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

namespace quillmere::newsletters {

namespace {

using QuillmereTypography::interfaceFont;
using QuillmereTypography::monospacedFont;
using QuillmereTypography::titleFont;

// Only a name, never an address to load: rebuild() stores the cover in the document under it and
// the image format refers to it by the same string.
const QUrl coverResource(QStringLiteral("quillmere-newsletter-cover:"));
// Marks a block already written to, so the next block goes after it rather than into it.
constexpr int usedBlock = 1;

// A text page that loads nothing: every resource it would fetch (a picture, a style sheet) comes
// back empty; the only picture shown is the cover, handed over in memory.
class ClosedPage final : public QTextBrowser {
public:
    // With both link settings off, a click only emits anchorClicked and the page stays where it
    // is, so follow() decides what happens to the link.
    ClosedPage()
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        // Selectable by keyboard too, so the whole page can be selected and copied without a mouse.
        setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    }
    // The document asks here only for resources it does not already hold, so the cover added by
    // rebuild() is still found.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// A missing or wrongly typed "content" gives an empty array, so callers can loop over it
// unchecked.
QJsonArray contentOf(const QJsonObject& node) { return node.value(QStringLiteral("content")).toArray(); }
QJsonObject attributes(const QJsonObject& node) { return node.value(QStringLiteral("attrs")).toObject(); }

// Tells a whole number from anything else. toInteger() returns its default for a fraction, so 3
// gives 3 while 2.5, a string or a missing value gives nullopt. The smallest qint64 serves as the
// marker for "none" and so cannot be told from a missing value.
std::optional<qint64> integer(const QJsonValue& value)
{
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    const qint64 number = value.isDouble() ? value.toInteger(none) : none;
    return number == none ? std::nullopt : std::optional(number);
}

// Starts a block for new content: the empty block the cursor stands in when nothing was written
// to it yet (the start of the page, of a table cell, after a table), else a new one.
void startBlock(QTextCursor& cursor, const QTextBlockFormat& block, const QTextCharFormat& characters)
{
    // A block's length counts its separator, so 1 means empty. The state is checked as well
    // because an empty block may be meant: an empty paragraph already written must keep its place
    // and not be taken over by the next block.
    if (cursor.block().length() == 1 && cursor.block().userState() != usedBlock) {
        cursor.setBlockFormat(block);
        // The block's own character format is set too, since drawInline() reads it back as the
        // base for each run of text.
        cursor.setBlockCharFormat(characters);
        cursor.setCharFormat(characters);
    } else {
        cursor.insertBlock(block, characters);
    }
    // Both branches need the mark: a block that was just inserted does not carry it yet.
    cursor.block().setUserState(usedBlock);
}

QTextCharFormat characters(const QFont& font, const QColor& color)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

// The second value is extra distance added between lines, not a line height; 0 leaves the font's
// normal spacing.
QTextBlockFormat spaced(qreal below, qreal lineSpacing = 0)
{
    QTextBlockFormat format;
    format.setBottomMargin(below);
    if (lineSpacing > 0)
        format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

// Leaves the cursor in the empty block after a table.
void leaveTable(QTextCursor& cursor, QTextTable* table)
{
    // insertTable() leaves the cursor inside the table. Going to the table's last position and one
    // block on gets past every cell, whatever was written in them; without this the next block
    // would land in a cell.
    cursor.setPosition(table->lastPosition());
    cursor.movePosition(QTextCursor::NextBlock);
}

// An invisible full-width grid used for layout alone. Callers change the padding, background or
// margins on the returned format before they insert the table.
QTextTableFormat containerTable(const QList<QTextLength>& columns)
{
    QTextTableFormat format;
    format.setBorder(0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(columns);
    format.setBottomMargin(7);
    return format;
}

} // namespace

NewsletterPreview::NewsletterPreview(QWidget* parent)
    : QWidget(parent)
    , m_page(new ClosedPage)
    , m_opener([](const QUrl& link) { QDesktopServices::openUrl(link); })
{
    setObjectName(QStringLiteral("newsletterPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made without a parent, as is the page; adding them to the layouts below gives them their
    // parents and so their owners.
    auto* surface = new StudioSurface(14);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    m_page->setObjectName(QStringLiteral("newsletterPreview.page"));
    m_page->setAccessibleName(QStringLiteral("Preview"));
    m_page->setFrameShape(QFrame::NoFrame);
    m_page->viewport()->setAutoFillBackground(false);
    m_page->setAutoFillBackground(false);
    m_page->document()->setDocumentMargin(14);
    inner->addWidget(m_page);
    layout->addWidget(surface);
    connect(m_page, &QTextBrowser::anchorClicked, this, &NewsletterPreview::follow);

    m_pause.setSingleShot(true);
    m_pause.setInterval(parsePauseMs);
    connect(&m_pause, &QTimer::timeout, this, &NewsletterPreview::parse);
    // Shows the label and the placeholder title before any setter has been called.
    rebuild();
}

void NewsletterPreview::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    rebuild();
}

void NewsletterPreview::setSubtitle(const QString& subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    rebuild();
}

void NewsletterPreview::setCover(const QImage& cover, bool named)
{
    // Only a missing cover that stays missing can be skipped. Images are not compared, so setting
    // one rebuilds the page even if it is the same picture.
    if (cover.isNull() && m_cover.isNull() && named == m_coverNamed)
        return;
    m_cover = cover;
    m_coverNamed = named;
    rebuild();
}

void NewsletterPreview::setMarkdown(const QString& markdown)
{
    // The comparison is with the text last set, not the one last parsed: going from A to B and
    // back to A within the pause still restarts it and parses A. The first call always goes
    // through, even with an empty text, so that bodyParsed is emitted for it.
    if (m_parsedOnce && markdown == m_markdown)
        return;
    m_markdown = markdown;
    if (!m_parsedOnce) {
        parse();
        return;
    }
    // Each change starts the pause again, so only the text that stays is parsed.
    m_pause.start();
}

void NewsletterPreview::parse()
{
    // Set before the attempt, so a first text that fails to parse also counts, and later changes
    // wait for the pause.
    m_parsedOnce = true;
    try {
        // A throw leaves this assignment undone, and the error is cleared only once the parse has
        // succeeded.
        m_blocks = NewsletterDocument::parse(m_markdown).value(QStringLiteral("content")).toArray();
        m_error.clear();
    } catch (const WorkspaceError& failure) {
        // The blocks of the last good parse are kept, but not shown while the sentence is.
        m_error = failure.errorDescription();
    }
    // The page is rebuilt before the signal, so its receivers find the new body or the error
    // sentence already shown.
    rebuild();
    Q_EMIT bodyParsed();
}

void NewsletterPreview::follow(const QUrl& link)
{
    // The document holds only addresses the block document accepted; this is the last check.
    const bool web = link.scheme() == u"https" && !link.host().isEmpty();
    // A web link needs a host, a mail link does not. Links with user information before the host
    // are dropped; a mail address is not affected, as its name part belongs to the path.
    if ((web || link.scheme() == u"mailto") && link.userInfo().isEmpty() && m_opener)
        m_opener(link);
}

void NewsletterPreview::rebuild()
{
    // Read at each rebuild, because colours are written into the text formats and would otherwise
    // keep those of an earlier palette.
    const StudioPalette palette = studioPaletteOf(this);
    QPalette colors = m_page->palette();
    colors.setColor(QPalette::Text, palette.ink());
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Link, palette.accent());
    m_page->setPalette(colors);

    QTextDocument* document = m_page->document();
    document->clear();
    document->setDefaultFont(interfaceFont(17));
    QTextCursor cursor(document);
    // Gives the one block left after clearing its unused state, so that the first startBlock()
    // fills it and no blank line stands above the label.
    cursor.block().setUserState(-1);

    startBlock(cursor, spaced(12), characters(interfaceFont(12), palette.muted()));
    cursor.insertText(QStringLiteral("Preview"));

    if (!m_cover.isNull()) {
        document->addResource(QTextDocument::ImageResource, coverResource, m_cover);
        startBlock(cursor, spaced(12), QTextCharFormat());
        QTextImageFormat image;
        image.setName(coverResource.toString());
        // Covers are shrunk to 640 wide but never enlarged: 1280 by 720 becomes 640 by 360, while
        // 320 by 200 keeps its size. The lower bound of 1 in the height's divisor rules out a
        // division by zero.
        const qreal width = qMin<qreal>(m_cover.width(), 640);
        image.setWidth(width);
        image.setHeight(m_cover.height() * width / qMax(1, m_cover.width()));
        cursor.insertImage(image);
    } else if (m_coverNamed) {
        startBlock(cursor, spaced(12), characters(interfaceFont(15), palette.muted()));
        cursor.insertText(QStringLiteral("⚠ Image file is unavailable"));
    }

    QTextBlockFormat title = spaced(12);
    title.setHeadingLevel(1);
    startBlock(cursor, title, characters(titleFont(32), palette.ink()));
    cursor.insertText(m_title.isEmpty() ? QStringLiteral("Your newsletter title") : m_title);

    if (!m_subtitle.isEmpty()) {
        startBlock(cursor, spaced(12, 5), characters(interfaceFont(19), palette.muted()));
        cursor.insertText(m_subtitle);
    }

    // An error replaces the body only; the cover, title and subtitle above it stay.
    if (!m_error.isEmpty()) {
        startBlock(cursor, spaced(12), characters(interfaceFont(17), palette.muted()));
        cursor.insertText(m_error);
    } else {
        for (const QJsonValue& block : m_blocks)
            drawBlock(cursor, block.toObject(), 0);
    }
}

// Draws one node at the cursor and leaves the cursor where the next block can start. A type with
// no branch below draws nothing, nor do its children. The depth grows in lists and items as well
// as in quotes, and is used only to tighten the space below nested blocks.
void NewsletterPreview::drawBlock(QTextCursor& cursor, const QJsonObject& node, int quoteDepth)
{
    const StudioPalette palette = studioPaletteOf(this);
    const QString type = node.value(QStringLiteral("type")).toString();
    const QJsonObject attrs = attributes(node);
    const qreal below = quoteDepth > 0 ? 7 : 12;

    if (type == u"heading") {
        // A missing level counts as 1. The size and the heading level are settled apart: level 5
        // is drawn at 19 and stays 5, level 0 is also drawn at 19 but is stored as 1.
        const qint64 level = integer(attrs.value(QStringLiteral("level"))).value_or(1);
        const qreal size = level == 1 ? 28 : level == 2 ? 23 : 19;
        QTextBlockFormat format = spaced(below);
        format.setHeadingLevel(int(std::clamp<qint64>(level, 1, 6)));
        startBlock(cursor, format, characters(titleFont(size), palette.ink()));
        for (const QJsonValue& child : contentOf(node))
            drawInline(cursor, child.toObject(), size);
        return;
    }
    if (type == u"paragraph") {
        startBlock(cursor, spaced(below, 5), characters(interfaceFont(17), palette.ink()));
        for (const QJsonValue& child : contentOf(node))
            drawInline(cursor, child.toObject(), 17);
        return;
    }
    if (type == u"blockquote") {
        // A narrow shaded column is the quote's bar; an empty one keeps the quoted blocks off it.
        startBlock(cursor, spaced(0), QTextCharFormat());
        QTextTable* table = cursor.insertTable(1, 3, containerTable({QTextLength(QTextLength::FixedLength, 2),
                                                                     QTextLength(QTextLength::FixedLength, 12),
                                                                     QTextLength(QTextLength::VariableLength, 0)}));
        QTextTableCellFormat bar;
        bar.setBackground(palette.shade(0xDED7CC, 0x303136, 0xE0E3E8));
        table->cellAt(0, 0).setFormat(bar);
        // The quoted blocks get a cursor of their own in the third cell; the outer one is moved
        // past the table afterwards.
        QTextCursor inside = table->cellAt(0, 2).firstCursorPosition();
        for (const QJsonValue& child : contentOf(node))
            drawBlock(inside, child.toObject(), quoteDepth + 1);
        leaveTable(cursor, table);
        return;
    }
    if (type == u"bulletList" || type == u"orderedList") {
        const QJsonArray rows = contentOf(node);
        // insertTable() gives no table for zero rows, and the code below uses its result
        // unchecked.
        if (rows.isEmpty())
            return;
        const std::optional<qint64> start = integer(attrs.value(QStringLiteral("start")));
        startBlock(cursor, spaced(0), QTextCharFormat());
        QTextTable* table = cursor.insertTable(int(rows.size()), 2, containerTable({QTextLength(QTextLength::FixedLength, 40),
                                                                                    QTextLength(QTextLength::VariableLength, 0)}));
        for (int row = 0; row < rows.size(); ++row) {
            QTextCursor marker = table->cellAt(row, 0).firstCursorPosition();
            QTextBlockFormat right = spaced(5);
            right.setAlignment(Qt::AlignRight);
            right.setRightMargin(8);
            startBlock(marker, right, characters(interfaceFont(17), palette.muted()));
            // The start number, not the list's type, chooses the marker: a start of 3 gives "3."
            // and "4." for the first two rows, and a list without one gets bullets.
            marker.insertText(start ? QString::number(*start + row) + QLatin1Char('.') : QStringLiteral("•"));
            QTextCursor item = table->cellAt(row, 1).firstCursorPosition();
            // The item's first block reuses the cell's empty block, which puts it level with the
            // marker. A list inside the item becomes a table within this cell.
            drawBlock(item, rows.at(row).toObject(), quoteDepth + 1);
        }
        leaveTable(cursor, table);
        return;
    }
    // These only wrap other blocks and add nothing of their own, so their children are drawn
    // straight at the cursor.
    if (type == u"listItem" || type == u"captionedImage") {
        for (const QJsonValue& child : contentOf(node))
            drawBlock(cursor, child.toObject(), quoteDepth + 1);
        return;
    }
    if (type == u"code_block") {
        startBlock(cursor, spaced(0), QTextCharFormat());
        QTextTableFormat box = containerTable({QTextLength(QTextLength::VariableLength, 0)});
        box.setCellPadding(10);
        box.setBackground(palette.shade(0xECE6DC, 0x18191D, 0xF0F2F5));
        box.setBottomMargin(below);
        QTextTable* table = cursor.insertTable(1, 1, box);
        QTextCursor inside = table->cellAt(0, 0).firstCursorPosition();
        const QJsonValue language = attrs.value(QStringLiteral("language"));
        startBlock(inside, spaced(6), characters(interfaceFont(12), palette.muted()));
        inside.insertText(language.isString() ? language.toString() : QStringLiteral("Code"));
        // Code keeps its lines: a long line makes the page scroll sideways instead of wrapping.
        QTextBlockFormat lines;
        lines.setNonBreakableLines(true);
        QString code;
        for (const QJsonValue& child : contentOf(node))
            code += child.toObject().value(QStringLiteral("text")).toString();
        // Only one final newline goes, as it would show as an empty line at the bottom of the box;
        // further ones are kept as blank lines.
        if (code.endsWith(QLatin1Char('\n')))
            code.chop(1);
        startBlock(inside, lines, characters(monospacedFont(15), palette.ink()));
        // Each newline in the inserted text starts a new block with the same block format, so the
        // setting against wrapping holds for every line of the code.
        inside.insertText(code);
        leaveTable(cursor, table);
        return;
    }
    if (type == u"horizontal_rule") {
        // A divider: a full-width band one pixel high in the rule colour.
        startBlock(cursor, spaced(0), QTextCharFormat());
        QTextTableFormat band = containerTable({QTextLength(QTextLength::VariableLength, 0)});
        band.setBackground(palette.rule());
        band.setTopMargin(6);
        band.setBottomMargin(below);
        QTextTable* table = cursor.insertTable(1, 1, band);
        QTextCursor inside = table->cellAt(0, 0).firstCursorPosition();
        QTextBlockFormat thin;
        // Even an empty block takes up a line of its font's height; the fixed height keeps the
        // band thin.
        thin.setLineHeight(1, QTextBlockFormat::FixedHeight);
        QFont tiny = interfaceFont(1);
        startBlock(inside, thin, characters(tiny, palette.rule()));
        leaveTable(cursor, table);
        return;
    }
    if (type == u"image2") {
        // The picture is never fetched: a link to its address stands in for it.
        const QJsonValue src = attrs.value(QStringLiteral("src"));
        const QUrl address(src.toString(), QUrl::StrictMode);
        // An address that is missing, malformed under strict parsing or not https draws nothing,
        // not even the alternative text.
        if (!src.isString() || !address.isValid() || !src.toString().startsWith(QLatin1String("https:")))
            return;
        const QJsonValue alt = attrs.value(QStringLiteral("alt"));
        QTextCharFormat link = characters(interfaceFont(15), palette.accent());
        link.setAnchor(true);
        link.setAnchorHref(src.toString());
        link.setFontUnderline(true);
        link.setToolTip(src.toString());
        startBlock(cursor, spaced(below), link);
        cursor.insertText(QStringLiteral("🖼 ") + (alt.isString() ? alt.toString() : QStringLiteral("Newsletter image"))
                              + QStringLiteral(" ↗"),
                          link);
        return;
    }
}

void NewsletterPreview::drawInline(QTextCursor& cursor, const QJsonObject& node, qreal pixelSize)
{
    const StudioPalette palette = studioPaletteOf(this);
    if (node.value(QStringLiteral("type")).toString() == u"hard_break") {
        // A line separator breaks the line within the same block, so the paragraph's bottom margin
        // is not applied between the two lines.
        cursor.insertText(QString(QChar::LineSeparator));
        return;
    }
    const QJsonValue text = node.value(QStringLiteral("text"));
    if (!text.isString())
        return;
    // Starting from the block's format and not the cursor's keeps the marks of the run before,
    // such as bold or a link, out of this one.
    QTextCharFormat format = cursor.blockCharFormat();
    // Marks add up on the one format, so a run marked strong and em is both; unknown marks are
    // passed over.
    for (const QJsonValue& value : node.value(QStringLiteral("marks")).toArray()) {
        const QJsonObject mark = value.toObject();
        const QString type = mark.value(QStringLiteral("type")).toString();
        if (type == u"strong")
            format.setFontWeight(QFont::Bold);
        else if (type == u"em")
            format.setFontItalic(true);
        else if (type == u"strikethrough")
            format.setFontStrikeOut(true);
        else if (type == u"code") {
            const QFont code = monospacedFont(pixelSize * 0.9);
            format.setFontFamilies(code.families());
            format.setFontFixedPitch(true);
        } else if (type == u"link") {
            const QJsonValue href = mark.value(QStringLiteral("attrs")).toObject().value(QStringLiteral("href"));
            // With a missing or malformed address the run is still written, only without the link
            // and its look.
            if (href.isString() && QUrl(href.toString(), QUrl::StrictMode).isValid()) {
                format.setAnchor(true);
                format.setAnchorHref(href.toString());
                format.setForeground(palette.accent());
                format.setFontUnderline(true);
            }
        }
    }
    cursor.insertText(text.toString(), format);
}

} // namespace quillmere::newsletters
