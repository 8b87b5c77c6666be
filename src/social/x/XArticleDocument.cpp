/*
 * Converts a Markdown article into a JSON object with a title and a "content_state" of blocks and
 * entities. payload() checks the input, parses it and walks the tree, feeding every event to one
 * Converter, whose finish() then wraps the result. Inside a paragraph or heading, text gathers as
 * pieces, pieces become text with ranges, and the end of the node or an image turns these into a
 * block. Code blocks, thematic breaks and images become blocks of their own that point to an
 * entity. Formatting that has no counterpart either throws or is dropped, depending on its kind.
 */
#include "social/x/XArticleDocument.h"

#include "base/MarkdownTree.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace quillmere::social::x_article_document {

namespace {

const QString cannotExpress =
    QStringLiteral("This article contains formatting X cannot publish. Check the source before continuing.");

// An inline mark open at this point of the walk. Each mark node gets a serial of its own, so two
// neighbouring links to the same address stay two links.
struct Mark {
    int serial = 0;
    QString style;              // "bold", "italic", "strikethrough", or empty
    std::optional<QString> url; // a link with a usable target
};

// A range of the block being built; a link's entity is made when the block is appended, so a
// range that ends up in no block makes none.
struct Range {
    // Counted in UTF-16 units, as QString counts, from the start of the block's text.
    qsizetype offset = 0;
    qsizetype length = 0;
    QString style;
    std::optional<QString> url;
};

// Links and images react differently to a refusal: the link keeps its text without an entity,
// while the image leaves no block.
bool usableTarget(const QString& target)
{
    return !target.isEmpty() && markdownLinkAllowed(QUrl(target));
}

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Holds the state of one walk, so a second document needs a new instance. It relies on properly
// nested enter and leave events with the document node first, because the context and mark stacks
// are popped without checks.
class Converter {
public:
    void visit(MarkdownTree::Event event, const MarkdownNode& node)
    {
        const bool enter = event == MarkdownTree::Event::enter;
        const MarkdownNodeType type = node.type();
        // While an image is open it takes all events, so its inner text and marks stay out of the
        // paragraph and off the mark stack.
        if (m_image) {
            imageEvent(enter, node);
            return;
        }
        switch (type) {
        case MarkdownNodeType::document:
        case MarkdownNodeType::blockQuote:
        case MarkdownNodeType::list:
        case MarkdownNodeType::item:
            if (enter) {
                open();
                // The stack holds the block type that a paragraph at this place would get. For a
                // paragraph in an ordered list it reads unstyled, ordered-list-item,
                // ordered-list-item, the last one repeated by the item; a quote inside that item
                // pushes blockquote on top.
                m_contexts << contextOf(node);
            } else {
                m_contexts.removeLast();
                --m_depth;
            }
            return;
        case MarkdownNodeType::codeBlock:
        case MarkdownNodeType::thematicBreak:
            if (enter) {
                open();
                atomic(node);
                // These nodes are handled completely on entering, so the depth is given back at
                // once.
                --m_depth;
            }
            return;
        case MarkdownNodeType::paragraph:
        case MarkdownNodeType::heading:
            if (enter) {
                open();
                // A paragraph takes the type of its innermost container. A heading ignores the
                // container, and levels 2 and deeper all become header-two.
                m_blockType = type == MarkdownNodeType::paragraph ? m_contexts.last()
                    : node.headingLevel() == 1                    ? QStringLiteral("header-one")
                                                                  : QStringLiteral("header-two");
                m_inText = true;
                m_afterImage = false;
                m_hadImage = false;
            } else {
                // The last text block has to be made while the paragraph's type and image flags
                // still stand.
                finishTextBlock(true);
                m_inText = false;
                --m_depth;
            }
            return;
        case MarkdownNodeType::htmlBlock:
        case MarkdownNodeType::other:
            // An HTML block is refused everywhere, whereas a node of type `other` is refused only
            // outside text. Within text it falls through to inlineEvent(), which keeps its
            // contents unstyled.
            if (!m_inText || type == MarkdownNodeType::htmlBlock)
                throw WorkspaceError(cannotExpress);
            break;
        default:
            break;
        }
        if (!m_inText)
            throw WorkspaceError(cannotExpress);
        inlineEvent(enter, node);
    }

    QJsonObject finish(const QString& title)
    {
        // Text that passed the check in payload() can still yield no block, for instance a single
        // image whose source is not usable.
        if (m_blocks.isEmpty())
            throw WorkspaceError(QStringLiteral("Write the article before publishing."));
        return QJsonObject{{QStringLiteral("title"), title},
                           {QStringLiteral("content_state"),
                            QJsonObject{{QStringLiteral("blocks"), m_blocks}, {QStringLiteral("entities"), m_entities}}}};
    }

private:
    // A block-level node one level deeper than its parent.
    void open()
    {
        // The depth starts at -1, so the document is level 0; a paragraph in a list item is level
        // 3. A level equal to the limit still passes.
        if (++m_depth > deepestNesting)
            throw WorkspaceError(QStringLiteral("Simplify the article’s nested formatting."));
    }

    QString contextOf(const MarkdownNode& node) const
    {
        switch (node.type()) {
        case MarkdownNodeType::blockQuote:
            return QStringLiteral("blockquote");
        case MarkdownNodeType::list:
            return node.listType() == MarkdownListType::ordered ? QStringLiteral("ordered-list-item")
                                                                : QStringLiteral("unordered-list-item");
        case MarkdownNodeType::document:
            return QStringLiteral("unstyled");
        default:
            // An item, the remaining container type, repeats the context of its list. The document
            // has pushed its own entry by then, so last() finds one.
            return m_contexts.last();
        }
    }

    int entity(const QString& type, const QJsonObject& data, bool mutableEntity)
    {
        // The key is the entity's index in the array, which holds as long as entities are only
        // appended. It is written as a string here but as a number in the ranges.
        const int key = int(m_entities.size());
        m_entities.append(QJsonObject{
            {QStringLiteral("key"), QString::number(key)},
            {QStringLiteral("value"),
             QJsonObject{{QStringLiteral("type"), type},
                         {QStringLiteral("mutability"), mutableEntity ? QStringLiteral("mutable") : QStringLiteral("immutable")},
                         {QStringLiteral("data"), data}}}});
        return key;
    }

    static QJsonObject entityRange(int key, qsizetype offset, qsizetype length)
    {
        return QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("offset"), offset}, {QStringLiteral("length"), length}};
    }

    void atomic(const MarkdownNode& node)
    {
        int key = 0;
        if (node.type() == MarkdownNodeType::thematicBreak) {
            key = entity(QStringLiteral("divider"), QJsonObject(), false);
        } else {
            // cmark ends every code block's text with the line end before the closing fence; the
            // code as written is the text without it.
            QString code = node.literal();
            // Takes off one line end only, so blank lines at the end of the code survive.
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            // The language is the first word of the fence info: "cpp numbered" gives "cpp", and an
            // empty info gives an empty language.
            const QString language = node.fenceInfo().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
            const QString fence = QStringLiteral("```");
            key = entity(QStringLiteral("markdown"),
                         QJsonObject{{QStringLiteral("markdown"), QString(fence + language + u'\n' + code + u'\n' + fence)}}, true);
        }
        // The single space gives the entity range, offset 0 and length 1, a character to cover.
        m_blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("atomic")},
                                    {QStringLiteral("text"), QStringLiteral(" ")},
                                    {QStringLiteral("entity_ranges"), QJsonArray{entityRange(key, 0, 1)}}});
    }

    void inlineEvent(bool enter, const MarkdownNode& node)
    {
        switch (node.type()) {
        case MarkdownNodeType::text:
        case MarkdownNodeType::code:
            // Inline code is added as ordinary text, since no style stands for it here.
            if (enter)
                piece(node.literal());
            return;
        case MarkdownNodeType::softBreak:
            if (enter)
                piece(QStringLiteral(" "));
            return;
        case MarkdownNodeType::lineBreak:
            if (enter)
                piece(QStringLiteral("\n"));
            return;
        case MarkdownNodeType::htmlInline:
            return; // raw HTML is never published
        case MarkdownNodeType::emphasis:
        case MarkdownNodeType::strong:
        case MarkdownNodeType::strikethrough:
        case MarkdownNodeType::link:
        case MarkdownNodeType::other:
            if (!enter) {
                // Nodes close in the reverse order of opening, so the last mark belongs to the
                // node being left.
                m_marks.removeLast();
                return;
            }
            {
                Mark mark;
                mark.serial = ++m_serial;
                if (node.type() == MarkdownNodeType::emphasis)
                    mark.style = QStringLiteral("italic");
                else if (node.type() == MarkdownNodeType::strong)
                    mark.style = QStringLiteral("bold");
                else if (node.type() == MarkdownNodeType::strikethrough)
                    mark.style = QStringLiteral("strikethrough");
                else if (node.type() == MarkdownNodeType::link && usableTarget(node.destination()))
                    mark.url = node.destination();
                // Pushed even when it has neither style nor address, as for a refused link;
                // otherwise the removal on leaving would take off an outer mark.
                m_marks << mark;
            }
            return;
        case MarkdownNodeType::image:
            if (enter) {
                m_image = ImageState{node.destination(), QString(), 0};
            }
            return;
        default:
            throw WorkspaceError(cannotExpress);
        }
    }

    // Inside an image: its text nodes are the alternative text; its end makes the image block.
    struct ImageState {
        QString source;
        QString alt;
        int nested = 0;
    };

    void imageEvent(bool enter, const MarkdownNode& node)
    {
        const MarkdownNodeType type = node.type();
        // Images can nest inside alternative text, and the count tells whose end this is. In ![a
        // ![b](y) c](x) the inner image raises it to 1 and back to 0, so the next end closes the
        // outer one, with source x and text "a b c".
        if (type == MarkdownNodeType::image) {
            if (enter) {
                ++m_image->nested;
            } else if (m_image->nested > 0) {
                --m_image->nested;
            } else {
                const ImageState image = *m_image;
                m_image.reset();
                appendImage(image);
            }
            return;
        }
        if (!enter)
            return;
        if (type == MarkdownNodeType::text || type == MarkdownNodeType::code)
            m_image->alt += node.literal();
        else if (type == MarkdownNodeType::softBreak || type == MarkdownNodeType::lineBreak)
            m_image->alt += u' ';
    }

    // An image is a block of its own: the text before it ends one block and the text after it
    // starts another, each left out when nothing but white space.
    void appendImage(const ImageState& image)
    {
        // Returning before the text block is closed lets the text on both sides of a dropped image
        // run on in one block.
        if (!usableTarget(image.source))
            return;
        // Closing the text first keeps the blocks in reading order. "one ![pic](u) two" becomes
        // the blocks "one", "pic" and "two", the spaces beside the image being removed.
        finishTextBlock(false);
        m_hadImage = true;
        m_afterImage = true;
        // A blank alternative text would leave a link over no text: the image is named instead.
        const QString text = blank(image.alt) ? QString::fromUtf16(imageFallbackText) : image.alt;
        const int key = entity(QStringLiteral("link"), QJsonObject{{QStringLiteral("url"), image.source}}, true);
        m_blocks.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("unstyled")},
                                    {QStringLiteral("text"), text},
                                    {QStringLiteral("entity_ranges"), QJsonArray{entityRange(key, 0, text.size())}}});
    }

    // Adds text under the marks open now; joins the previous piece when its marks are the same.
    void piece(QString text)
    {
        if (m_afterImage) {
            // The line end or space that parts an image from the text after it starts no block.
            qsizetype skip = 0;
            while (skip < text.size() && text[skip].isSpace())
                ++skip;
            text.remove(0, skip);
            if (text.isEmpty())
                return;
            // Cleared only once real text arrives, so a line break followed by a piece with
            // leading spaces is stripped in both places.
            m_afterImage = false;
        }
        if (text.isEmpty())
            return;
        QList<int> serials;
        for (const Mark& mark : std::as_const(m_marks))
            serials << mark.serial;
        // Comparing serials joins text, breaks and further text inside one link into one range. A
        // change of marks splits it: [a *b* c](u) gives the serial lists 1, then 1 and 2, then 1,
        // so three pieces and three link ranges at offsets 0, 2 and 3.
        if (m_hasPiece && serials == m_pieceSerials) {
            m_pieceText += text;
            return;
        }
        flushPiece();
        m_hasPiece = true;
        m_pieceText = text;
        m_pieceSerials = serials;
        // A copy is needed because the marks may already be closed when the piece is flushed.
        m_pieceMarks = m_marks;
    }

    void flushPiece()
    {
        if (!m_hasPiece)
            return;
        // The offset is taken before the text is added. Bold italic "hi" after "say " gives two
        // ranges, both with offset 4 and length 2.
        const qsizetype offset = m_text.size();
        const qsizetype length = m_pieceText.size();
        m_text += m_pieceText;
        for (const Mark& mark : std::as_const(m_pieceMarks)) {
            if (!mark.style.isEmpty())
                m_ranges << Range{offset, length, mark.style, std::nullopt};
            else if (mark.url)
                m_ranges << Range{offset, length, QString(), mark.url};
        }
        m_hasPiece = false;
        m_pieceText.clear();
        m_pieceSerials.clear();
        m_pieceMarks.clear();
    }

    // Appends the text gathered so far as a block. A paragraph that held an image keeps only the
    // parts with words in them, without the white space that stood next to the image.
    void finishTextBlock(bool atEnd)
    {
        flushPiece();
        QString text = m_text;
        QList<Range> ranges = m_ranges;
        // Cleared before the early return below, so the next part of the paragraph starts at
        // offset 0 with no ranges left over.
        m_text.clear();
        m_ranges.clear();
        // True for text before an image, between images and after the last one. Only the end is
        // trimmed here: piece() has already dropped the white space after an image, so the offsets
        // stay valid.
        const bool besideImage = m_hadImage || !atEnd;
        if (besideImage) {
            qsizetype end = text.size();
            while (end > 0 && text[end - 1].isSpace())
                --end;
            text.truncate(end);
            QList<Range> kept;
            for (Range range : std::as_const(ranges)) {
                if (range.offset >= end)
                    continue;
                // Shortens a range that reaches into the trimmed space. For "go now " with a link
                // over "now " the end is 6, so the range at offset 3 shrinks from 4 to 3. A range
                // starting at or past the end was skipped above.
                range.length = qMin(range.length, end - range.offset);
                kept << range;
            }
            ranges = kept;
        }
        // A paragraph of nothing but images, or of images without a source, leaves no text block.
        if (text.isEmpty())
            return;
        QJsonArray styles;
        QJsonArray entityRanges;
        for (const Range& range : std::as_const(ranges)) {
            if (range.url) {
                // One entity for each link range, so a link split by inner styles produces several
                // entities with the same address.
                const int key = entity(QStringLiteral("link"), QJsonObject{{QStringLiteral("url"), *range.url}}, true);
                entityRanges.append(entityRange(key, range.offset, range.length));
            } else {
                styles.append(QJsonObject{{QStringLiteral("offset"), range.offset},
                                          {QStringLiteral("length"), range.length},
                                          {QStringLiteral("style"), range.style}});
            }
        }
        m_blocks.append(QJsonObject{{QStringLiteral("type"), m_blockType},
                                    {QStringLiteral("text"), text},
                                    {QStringLiteral("inline_style_ranges"), styles},
                                    {QStringLiteral("entity_ranges"), entityRanges}});
    }

    QJsonArray m_blocks;
    QJsonArray m_entities;
    QStringList m_contexts;
    int m_depth = -1;

    bool m_inText = false;
    // Stays set until the next paragraph or heading begins, whereas m_afterImage ends with the
    // first text that is not white space.
    bool m_hadImage = false;
    bool m_afterImage = false;
    QString m_blockType;
    QString m_text;
    QList<Range> m_ranges;
    QList<Mark> m_marks;
    int m_serial = 0;
    // Tells an open piece without marks from no piece at all, since both have an empty serial
    // list.
    bool m_hasPiece = false;
    QString m_pieceText;
    QList<int> m_pieceSerials;
    QList<Mark> m_pieceMarks;
    std::optional<ImageState> m_image;
};

} // namespace

QJsonObject payload(const QString& title, const QString& markdown)
{
    // The title's limit counts UTF-16 units, so an emoji outside the basic plane takes two.
    // Trimming serves the test alone; the title is published as given.
    if (title.trimmed().isEmpty() || title.size() > mostTitleUnits || markdown.trimmed().isEmpty())
        throw WorkspaceError(QStringLiteral("Add an article title and text before publishing."));
    const MarkdownTree tree(markdown);
    Converter converter;
    tree.walk([&](MarkdownTree::Event event, const MarkdownNode& node) { converter.visit(event, node); });
    // Must follow the complete walk, because a text block is appended only when its paragraph or
    // heading is left.
    return converter.finish(title);
}

} // namespace quillmere::social::x_article_document
