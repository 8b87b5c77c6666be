#include "library/MarkdownPreview.h"

#include "model/XThreadText.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>

namespace quillmere::library {

namespace {

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

std::unique_ptr<cmark_parser, ParserDeleter> newParser()
{
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough"))
        cmark_parser_attach_syntax_extension(parser.get(), strike);
    return parser;
}

bool isBlock(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
        return true;
    default:
        return false;
    }
}

// The innermost block around an inline node.
cmark_node* blockOf(cmark_node* node)
{
    for (cmark_node* up = node; up; up = cmark_node_parent(up)) {
        if (isBlock(up))
            return up;
    }
    return nullptr;
}

QString literalOf(cmark_node* node)
{
    const char* literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

} // namespace

QList<PreviewRun> flattenMarkdown(const QString& markdown)
{
    const QByteArray bytes = markdown.toUtf8();
    auto parser = newParser();
    cmark_parser_feed(parser.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    QList<PreviewRun> runs;
    if (!document)
        return runs;

    int emphasis = 0;
    int strong = 0;
    int link = 0;
    cmark_node* previousBlock = nullptr;
    bool started = false;
    auto append = [&](cmark_node* node, QString text, bool code) {
        if (text.isEmpty())
            return;
        cmark_node* block = blockOf(node);
        if (started && block != previousBlock)
            runs.append(PreviewRun{QStringLiteral("\n")});
        previousBlock = block;
        started = true;
        PreviewRun run{std::move(text), emphasis > 0, strong > 0, code, link > 0};
        // Neighbours with the same styles read as one run.
        if (!runs.isEmpty() && runs.last().emphasis == run.emphasis && runs.last().strong == run.strong
            && runs.last().code == run.code && runs.last().underline == run.underline && runs.last().text != QLatin1String("\n"))
            runs.last().text += run.text;
        else
            runs.append(std::move(run));
    };

    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const int step = event == CMARK_EVENT_ENTER ? 1 : event == CMARK_EVENT_EXIT ? -1 : 0;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_EMPH: emphasis += step; break;
        case CMARK_NODE_STRONG: strong += step; break;
        case CMARK_NODE_LINK: link += step; break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            append(node, literalOf(node), false);
            break;
        case CMARK_NODE_CODE:
            append(node, literalOf(node), true);
            break;
        case CMARK_NODE_SOFTBREAK:
            append(node, QStringLiteral(" "), false);
            break;
        case CMARK_NODE_LINEBREAK:
            append(node, QStringLiteral("\n"), false);
            break;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK: {
            QString text = literalOf(node);
            while (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            append(node, text, cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK);
            break;
        }
        default:
            break;
        }
    }
    return runs;
}

QString plainText(const QList<PreviewRun>& runs)
{
    QString text;
    for (const PreviewRun& run : runs)
        text += run.text;
    return text;
}

QList<PreviewRun> cardPreview(const WorkspaceRecord& record)
{
    const QString body = XThreadText::readable(record.body());
    if (isLongFormKind(record.kind))
        return flattenMarkdown(body);
    if (body.isEmpty())
        return {};
    return {PreviewRun{body}};
}

QString documentHtml(const QString& markdown)
{
    const QByteArray bytes = markdown.toUtf8();
    auto parser = newParser();
    cmark_parser_feed(parser.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return {};
    char* html = cmark_render_html(document.get(), CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser.get()));
    const QString result = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    return result;
}

} // namespace quillmere::library
