/*
 * Turns Markdown into a flat list of styled runs for previews. flattenMarkdown walks the parsed
 * tree once, tracking open styles and the current block; cardPreview uses it for long-form records
 * and gives other kinds their readable text as a single run. plainText joins runs back into a
 * string.
 */
#include "library/MarkdownPreview.h"

#include "base/MarkdownTree.h"
#include "model/XThreadText.h"

namespace quillmere::library {

namespace {

// The blocks whose text makes one line of the preview.
bool isLineBlock(MarkdownNodeType type)
{
    return type == MarkdownNodeType::paragraph || type == MarkdownNodeType::heading || type == MarkdownNodeType::codeBlock
        || type == MarkdownNodeType::htmlBlock;
}

} // namespace

QList<PreviewRun> flattenMarkdown(const QString& markdown)
{
    QList<PreviewRun> runs;
    // These are depths, not flags: in nested emphasis, leaving the inner node lowers 2 to 1 and
    // the text after it stays emphasised.
    int emphasis = 0;
    int strong = 0;
    int link = 0;
    // Blocks counted as they are entered: the text of one block shares its number.
    int blocks = 0;
    int previousBlock = 0;
    bool started = false;
    auto append = [&](QString text, bool code) {
        if (text.isEmpty())
            return;
        // The line break is added only when a later block brings text, so empty blocks leave no
        // blank lines and nothing trails at the end. A heading "A" and a paragraph "b" give the
        // runs "A", "\n", "b"; the separator is never merged into.
        if (started && blocks != previousBlock)
            runs.append(PreviewRun{QStringLiteral("\n")});
        previousBlock = blocks;
        started = true;
        PreviewRun run{std::move(text), emphasis > 0, strong > 0, code, link > 0};
        // Neighbours with the same styles read as one run.
        if (!runs.isEmpty() && runs.last().emphasis == run.emphasis && runs.last().strong == run.strong
            && runs.last().code == run.code && runs.last().underline == run.underline && runs.last().text != QLatin1String("\n"))
            runs.last().text += run.text;
        else
            runs.append(std::move(run));
    };

    MarkdownTree(markdown).walk([&](MarkdownTree::Event event, const MarkdownNode& node) {
        const MarkdownNodeType type = node.type();
        const int step = event == MarkdownTree::Event::enter ? 1 : -1;
        if (event == MarkdownTree::Event::enter && isLineBlock(type))
            ++blocks;
        switch (type) {
        case MarkdownNodeType::emphasis: emphasis += step; return;
        case MarkdownNodeType::strong: strong += step; return;
        case MarkdownNodeType::link: link += step; return;
        default: break;
        }
        // The rest are leaves, read once.
        if (event != MarkdownTree::Event::enter)
            return;
        switch (type) {
        case MarkdownNodeType::text:
        case MarkdownNodeType::htmlInline:
            append(node.literal(), false);
            break;
        case MarkdownNodeType::code:
            append(node.literal(), true);
            break;
        case MarkdownNodeType::softBreak:
            append(QStringLiteral(" "), false);
            break;
        case MarkdownNodeType::lineBreak:
            append(QStringLiteral("\n"), false);
            break;
        case MarkdownNodeType::codeBlock:
        case MarkdownNodeType::htmlBlock: {
            QString text = node.literal();
            // The literal's closing line breaks would add to the separator that append puts before
            // the next block.
            while (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            append(text, type == MarkdownNodeType::codeBlock);
            break;
        }
        default:
            break;
        }
    });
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
    // An empty body gives no runs at all, not one empty run.
    if (body.isEmpty())
        return {};
    return {PreviewRun{body}};
}

QString documentHtml(const QString& markdown) { return markdownHtml(markdown); }

} // namespace quillmere::library
