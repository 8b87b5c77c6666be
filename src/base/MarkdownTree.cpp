/*
 * Parses Markdown with cmark-gfm and offers the result as a tree to walk, as nodes to recurse
 * through, or as HTML. The constructor does all the parsing: it may stop at a byte cap, and then
 * it hangs the remaining text on the same document as plain paragraphs, so walk, document and
 * markdownHtml all see one tree. Parsed owns the cmark objects, while a MarkdownNode is a bare
 * pointer into them and must not outlive the tree. markdownHtml is the one place that changes a
 * tree after it is built, and it does so on a tree of its own.
 */
#include "base/MarkdownTree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <vector>

namespace quillmere {

namespace {

// cmark's objects must be freed by cmark's own functions; these deleters let unique_ptr do it on
// every way out.
struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// cmark returns null for a property the node's type does not have; that becomes a null QString.
QString text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

// How much of `bytes` goes to cmark: all of it up to the cap, else up to the last blank line
// within it (or the last line end, or the last whole character) so that no block is cut midway.
qsizetype parsedLength(const QByteArray& bytes)
{
    const qsizetype cap = MarkdownTree::mostParsedBytes;
    if (bytes.size() <= cap)
        return bytes.size();
    // The search starts two bytes before the cap so that both line ends fit within it: a match at
    // 65534 gives a cut of 65536, exactly the cap.
    qsizetype cut = bytes.lastIndexOf("\n\n", cap - 2);
    // A break in the first half is passed over, since cutting there would leave over half of the
    // allowed bytes unformatted. The -1 of a failed search fails the same test.
    if (cut >= cap / 2)
        return cut + 2;
    cut = bytes.lastIndexOf('\n', cap - 1);
    if (cut >= cap / 2)
        return cut + 1;
    cut = cap;
    // bytes[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut steps
    // back to the character's lead byte: a three-byte character starting at 65535 moves the cut
    // there and goes whole to the rest.
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// The rest of an over-long body as plain paragraphs: one per run of lines between blank lines,
// its lines joined by soft breaks, every character shown as written.
void appendPlainText(cmark_node* document, const QByteArray& rest)
{
    // Null means that the next line with words opens a new paragraph; a blank line resets it.
    cmark_node* paragraph = nullptr;
    for (const QByteArray& line : rest.split('\n')) {
        // Splitting at the line feed leaves the carriage return of a CRLF ending on the line.
        const QByteArray shown = line.endsWith('\r') ? line.chopped(1) : line;
        if (shown.trimmed().isEmpty()) {
            paragraph = nullptr;
            continue;
        }
        if (paragraph)
            cmark_node_append_child(paragraph, cmark_node_new(CMARK_NODE_SOFTBREAK));
        else {
            paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(document, paragraph);
        }
        cmark_node* words = cmark_node_new(CMARK_NODE_TEXT);
        // A literal is not parsed, so asterisks and brackets stay characters. cmark copies it, so
        // the line's buffer may go afterwards.
        cmark_node_set_literal(words, shown.constData());
        cmark_node_append_child(paragraph, words);
    }
}

} // namespace

// The parser stays with the document: its extensions are the ones the HTML renderer needs.
struct MarkdownTree::Parsed {
    // Members are destroyed in reverse order, so the document goes before the parser.
    std::unique_ptr<cmark_parser, ParserDeleter> parser;
    std::unique_ptr<cmark_node, NodeDeleter> document;
};

MarkdownTree::MarkdownTree(const QString& markdown, Extent extent)
    : m_parsed(std::make_unique<Parsed>())
{
    // Must come before the lookup by name below, which finds only registered extensions. Repeated
    // calls do nothing more.
    cmark_gfm_core_extensions_ensure_registered();
    m_parsed->parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT));
    // The extension has to be attached before any text is fed, or tildes would be read as plain
    // text.
    if (cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough"))
        cmark_parser_attach_syntax_extension(m_parsed->parser.get(), strike);
    const QByteArray bytes = markdown.toUtf8();
    const qsizetype parsed = extent == Extent::whole ? bytes.size() : parsedLength(bytes);
    cmark_parser_feed(m_parsed->parser.get(), bytes.constData(), static_cast<size_t>(parsed));
    // Finishing hands the document over to the caller, so it is owned and freed apart from the
    // parser.
    m_parsed->document.reset(cmark_parser_finish(m_parsed->parser.get()));
    // With 70000 bytes and the last blank line ending at 65000, cmark reads 65000 bytes and the
    // other 5000 are appended as paragraphs.
    if (parsed < bytes.size() && m_parsed->document)
        appendPlainText(m_parsed->document.get(), bytes.mid(parsed));
}

// Defined here because unique_ptr needs the complete Parsed to destroy it, and the header only
// declares that type.
MarkdownTree::~MarkdownTree() = default;
MarkdownTree::MarkdownTree(MarkdownTree&&) noexcept = default;
MarkdownTree& MarkdownTree::operator=(MarkdownTree&&) noexcept = default;

void MarkdownTree::walk(const Visit& visit) const
{
    // A moved-from tree has no Parsed; it is walked as if it had no nodes.
    if (!m_parsed || !m_parsed->document)
        return;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(m_parsed->document.get()));
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
        const MarkdownNode node(cmark_iter_get_node(iter.get()));
        if (event == CMARK_EVENT_EXIT) {
            visit(Event::exit, node);
            continue;
        }
        visit(Event::enter, node);
        // cmark enters a leaf only; its exit is sent here so that every enter has one.
        if (node.isLeaf())
            visit(Event::exit, node);
    }
}

std::optional<MarkdownNode> MarkdownTree::document() const
{
    if (!m_parsed || !m_parsed->document)
        return std::nullopt;
    return MarkdownNode(m_parsed->document.get());
}

// Built-in types map by their constants; whatever the switch does not name is told by its type
// string and otherwise becomes other.
MarkdownNodeType MarkdownNode::type() const
{
    switch (cmark_node_get_type(m_node)) {
    case CMARK_NODE_DOCUMENT: return MarkdownNodeType::document;
    case CMARK_NODE_BLOCK_QUOTE: return MarkdownNodeType::blockQuote;
    case CMARK_NODE_LIST: return MarkdownNodeType::list;
    case CMARK_NODE_ITEM: return MarkdownNodeType::item;
    case CMARK_NODE_CODE_BLOCK: return MarkdownNodeType::codeBlock;
    case CMARK_NODE_HTML_BLOCK: return MarkdownNodeType::htmlBlock;
    case CMARK_NODE_PARAGRAPH: return MarkdownNodeType::paragraph;
    case CMARK_NODE_HEADING: return MarkdownNodeType::heading;
    case CMARK_NODE_THEMATIC_BREAK: return MarkdownNodeType::thematicBreak;
    case CMARK_NODE_TEXT: return MarkdownNodeType::text;
    case CMARK_NODE_SOFTBREAK: return MarkdownNodeType::softBreak;
    case CMARK_NODE_LINEBREAK: return MarkdownNodeType::lineBreak;
    case CMARK_NODE_CODE: return MarkdownNodeType::code;
    case CMARK_NODE_HTML_INLINE: return MarkdownNodeType::htmlInline;
    case CMARK_NODE_EMPH: return MarkdownNodeType::emphasis;
    case CMARK_NODE_STRONG: return MarkdownNodeType::strong;
    case CMARK_NODE_LINK: return MarkdownNodeType::link;
    case CMARK_NODE_IMAGE: return MarkdownNodeType::image;
    default:
        break;
    }
    // Extensions number their node types when they register, so theirs are known by name.
    const char* name = cmark_node_get_type_string(m_node);
    return name && qstrcmp(name, "strikethrough") == 0 ? MarkdownNodeType::strikethrough : MarkdownNodeType::other;
}

// This list has to match the types for which cmark's iterator sends no exit, because walk adds an
// exit for exactly these. A type missing here would get an enter without an exit, and one too many
// would get two exits.
bool MarkdownNode::isLeaf() const
{
    switch (cmark_node_get_type(m_node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
        return true;
    default:
        return false;
    }
}

QString MarkdownNode::literal() const { return text(cmark_node_get_literal(m_node)); }

QString MarkdownNode::destination() const { return text(cmark_node_get_url(m_node)); }

QString MarkdownNode::title() const { return text(cmark_node_get_title(m_node)); }

int MarkdownNode::headingLevel() const { return cmark_node_get_heading_level(m_node); }

MarkdownListType MarkdownNode::listType() const
{
    switch (cmark_node_get_list_type(m_node)) {
    case CMARK_BULLET_LIST: return MarkdownListType::bullet;
    case CMARK_ORDERED_LIST: return MarkdownListType::ordered;
    default: return MarkdownListType::none;
    }
}

int MarkdownNode::listStart() const { return cmark_node_get_list_start(m_node); }

bool MarkdownNode::listTight() const { return cmark_node_get_list_tight(m_node) != 0; }

QString MarkdownNode::fenceInfo() const { return text(cmark_node_get_fence_info(m_node)); }

// Here and in next, cmark's null becomes an empty optional, so no MarkdownNode is made around a
// null pointer. A recursive walker takes firstChild, then next until none is left.
std::optional<MarkdownNode> MarkdownNode::firstChild() const
{
    cmark_node* child = cmark_node_first_child(m_node);
    return child ? std::optional<MarkdownNode>(MarkdownNode(child)) : std::nullopt;
}

std::optional<MarkdownNode> MarkdownNode::next() const
{
    cmark_node* sibling = cmark_node_next(m_node);
    return sibling ? std::optional<MarkdownNode>(MarkdownNode(sibling)) : std::nullopt;
}

bool markdownLinkAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A relative address such as "page.html" has an empty scheme and so matches none of the three.
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto");
}

QString markdownHtml(const QString& markdown)
{
    MarkdownTree tree(markdown);
    cmark_node* document = tree.m_parsed->document.get();
    if (!document)
        return {};
    // A refused link gives way to its contents; the tree is changed only after the walk.
    std::vector<cmark_node*> refused;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document));
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        // A link has both an enter and an exit event; taking only the enter lists it once, so it
        // is freed once. Strict parsing makes a malformed address invalid instead of repairing it.
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_LINK
            && !markdownLinkAllowed(QUrl(text(cmark_node_get_url(node)), QUrl::StrictMode)))
            refused.push_back(node);
    }
    // The iterator holds pointers into the tree, so it goes before nodes are moved and freed.
    iter.reset();
    for (cmark_node* link : refused) {
        // A child its new parent could not hold goes with the link.
        while (cmark_node* child = cmark_node_first_child(link)) {
            // Inserting unlinks the child from the link, so the next first child comes up and the
            // order is kept: a link around "a" and an emphasised "b" leaves those two nodes in its
            // place. Without the break, a child that cannot move would be met forever.
            if (!cmark_node_insert_before(link, child))
                break;
        }
        cmark_node_free(link);
    }
    char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(tree.m_parsed->parser.get()));
    const QString result = QString::fromUtf8(html);
    // The buffer came from cmark's allocator and must go back to it; the QString above already
    // holds its own copy.
    cmark_get_default_mem_allocator()->free(html);
    return result;
}

} // namespace quillmere
