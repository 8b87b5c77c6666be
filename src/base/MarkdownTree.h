#pragma once
// Markdown read once through cmark-gfm (CommonMark with the strikethrough extension) into its
// syntax tree, and walked node by node, so every renderer (the plan preview, the card preview,
// documents built from Markdown) decides what a node becomes without touching cmark's C
// interface. The walk leaves nothing out: raw HTML and every link come as they were written, and
// each renderer escapes the text it shows, leaves raw HTML out and keeps a link only when
// markdownLinkAllowed says so.

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

struct cmark_node;

namespace quillmere {

enum class MarkdownNodeType {
    // Blocks
    document,
    blockQuote,
    list,
    item,
    codeBlock,
    htmlBlock,
    paragraph,
    heading,
    thematicBreak,
    // Inlines
    text,
    softBreak,
    lineBreak,
    code,
    htmlInline,
    emphasis,
    strong,
    strikethrough,
    link,
    image,
    // Anything an extension this program does not attach would add.
    other,
};

enum class MarkdownListType { none, bullet, ordered };

// One node as the walk passes it; good only during the call it is handed to.
class MarkdownNode {
public:
    MarkdownNodeType type() const;
    // Whether the node never has children (text, code, breaks, code and raw HTML blocks, rules):
    // its exit comes straight after its enter.
    bool isLeaf() const;
    // The text of a text, code, code block or raw HTML node, as written; empty for the others.
    QString literal() const;
    // A link's or an image's destination as written, and its title.
    QString destination() const;
    QString title() const;
    // 1 to 6 for a heading, else 0.
    int headingLevel() const;
    MarkdownListType listType() const;
    // The first number of an ordered list.
    int listStart() const;
    // Whether a list's items sit without blank lines between them.
    bool listTight() const;
    // The info string of a fenced code block ("swift" for "```swift").
    QString fenceInfo() const;
    // The first child and the next sibling, for walkers that recurse; none at the end.
    std::optional<MarkdownNode> firstChild() const;
    std::optional<MarkdownNode> next() const;

private:
    friend class MarkdownTree;
    explicit MarkdownNode(cmark_node* node)
        : m_node(node)
    {
    }
    cmark_node* m_node;
};

class MarkdownTree final {
public:
    enum class Event { enter, exit };
    using Visit = std::function<void(Event, const MarkdownNode&)>;

    // The most UTF-8 bytes read as Markdown. cmark-gfm takes time that grows faster than the text
    // on some bodies (a run of unclosed link destinations), and a tree is built on the GUI thread;
    // so a longer body is read as Markdown up to its last blank line within this many bytes, and
    // the rest comes as plain paragraphs, every word still there. 64 KB is some ten thousand words.
    static constexpr qsizetype mostParsedBytes = 64 * 1024;

    // How much of a long text is read as Markdown: up to mostParsedBytes (the rest as plain
    // paragraphs), or all of it, for a caller that bounds the text itself and must convert every
    // word's formatting.
    enum class Extent { capped, whole };

    explicit MarkdownTree(const QString& markdown, Extent extent = Extent::capped);
    ~MarkdownTree();
    MarkdownTree(MarkdownTree&&) noexcept;
    MarkdownTree& operator=(MarkdownTree&&) noexcept;

    // Every node in document order, the document first: an enter, then the node's children, then
    // its exit.
    void walk(const Visit& visit) const;
    // The document node, for walkers that recurse; none when cmark returned no document. Good
    // while the tree lives.
    std::optional<MarkdownNode> document() const;

private:
    friend QString markdownHtml(const QString& markdown);
    struct Parsed;
    std::unique_ptr<Parsed> m_parsed;
};

// Whether a link may lead to `url`: a valid http, https or mailto address. Relative addresses and
// every other scheme (javascript:, data:, file:, ...) are refused.
bool markdownLinkAllowed(const QUrl& url);

// The document as HTML by cmark-gfm's own renderer: raw HTML comes out as a comment saying it was
// omitted, and a link markdownLinkAllowed refuses as its text alone.
QString markdownHtml(const QString& markdown);

} // namespace quillmere
