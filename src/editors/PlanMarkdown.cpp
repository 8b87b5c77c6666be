/*
 * Turns a content plan's Markdown into pieces that can be shown, and moves plans to and from disk.
 * planBlocks cuts the text into single lines and fenced code blocks, planLine finds a line's style
 * and strips its marker, and planInlineHtml turns a line's inline Markdown into a small set of
 * HTML tags through cmark-gfm. The functions share no state beyond constant patterns. Source text
 * is escaped on its way into the HTML, and a link becomes an anchor only if planLinkAllowed
 * accepts its scheme. File reading and writing lean on ContentPlan for the size limit, decoding
 * and validation.
 */
#include "editors/PlanMarkdown.h"

#include "model/ContentPlan.h"
#include "workspace/WorkspaceError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>

namespace quillmere::editors {

namespace {

// Line breaks don't count as space here, so trimmedLine leaves a trailing \r where it is.
bool isSpace(QChar c) { return c != u'\n' && c != u'\r' && c.isSpace(); }

QString trimmedLine(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isSpace(line.at(start)))
        ++start;
    while (end > start && isSpace(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};

QString literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

// Walks the children of a node and appends their HTML to `out`, calling itself for nested content.
// Blocks such as the paragraph around the line add no tags of their own, so the result can sit
// inside existing text.
void renderInline(cmark_node* node, QString& out)
{
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        const cmark_node_type type = cmark_node_get_type(child);
        const char* typeName = cmark_node_get_type_string(child);
        // Raw HTML in the source is escaped like plain text: a typed <b> appears as those
        // characters and never becomes a tag.
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK) {
            out += literal(child).toHtmlEscaped();
        } else if (type == CMARK_NODE_CODE) {
            out += QStringLiteral("<code>") + literal(child).toHtmlEscaped() + QStringLiteral("</code>");
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            // A line break in the source becomes a space, which keeps the result on one line.
            out += u' ';
        } else if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG
                   || (typeName && qstrcmp(typeName, "strikethrough") == 0)) {
            // Strikethrough comes from a cmark-gfm extension that gets its node type at run time,
            // so it is recognised by name, and "s" is what remains once emphasis and strong are
            // ruled out.
            const QString tag = type == CMARK_NODE_EMPH ? QStringLiteral("i")
                : type == CMARK_NODE_STRONG             ? QStringLiteral("b")
                                                        : QStringLiteral("s");
            out += u'<' + tag + u'>';
            renderInline(child, out);
            out += QStringLiteral("</") + tag + u'>';
        } else if (type == CMARK_NODE_LINK) {
            const QUrl url(QString::fromUtf8(cmark_node_get_url(child)), QUrl::StrictMode);
            // A link that is malformed or has another scheme loses its anchor but keeps its label,
            // so no words vanish. `keep` guards both the opening and the closing tag, which keeps
            // them paired.
            const bool keep = url.isValid() && planLinkAllowed(url);
            if (keep)
                out += QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped()
                    + QStringLiteral("\">");
            renderInline(child, out);
            if (keep)
                out += QStringLiteral("</a>");
        } else {
            // Images show their description; any block holds inline content.
            renderInline(child, out);
        }
    }
}

// A backslash before the first character of `text` when cmark-gfm would read it as the start of
// a block (a heading, a list item, a quote, a rule, a link definition), so the line stays inline.
QString inlineOnly(const QString& text)
{
    // The third alternative is a rule: the same character three or more times with optional blanks
    // between, as in "* * *". The last is a link definition, which cmark would otherwise swallow
    // without output.
    static const QRegularExpression blockStart(QStringLiteral(
        "^(?:#{1,6}(?:[ \\t]|$)|[-*+](?:[ \\t]|$)|>|([-*_])(?:[ \\t]*\\1){2,}[ \\t]*$|\\[[^\\]]*\\]:)"));
    static const QRegularExpression ordered(QStringLiteral("^(\\d{1,9})([.)])(?:[ \\t]|$)"));
    if (blockStart.match(text).hasMatch())
        return u'\\' + text;
    // Markdown only lets a backslash escape punctuation, so for a numbered item it goes after the
    // digits: "12. Launch" becomes "12\. Launch". Before the 1 it would show up as a literal
    // backslash.
    if (const QRegularExpressionMatch match = ordered.match(text); match.hasMatch())
        return match.captured(1) + u'\\' + text.mid(match.captured(1).size());
    return text;
}

} // namespace

// Goes through the text line by line with one bit of state, inside a fence or not. Outside, each
// line that isn't blank becomes its own block, untrimmed so that planInlineHtml can still show its
// indent. Inside, lines are collected unchanged and become one code block when the fence closes.
QList<PlanBlock> planBlocks(const QString& markdown)
{
    QList<PlanBlock> blocks;
    bool inFence = false;
    QString marker;
    QStringList collected;
    for (const QString& line : markdown.split(u'\n')) {
        const QString trimmed = trimmedLine(line);
        if (!inFence) {
            if (trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"))) {
                const QChar c = trimmed.at(0);
                qsizetype length = 0;
                while (length < trimmed.size() && trimmed.at(length) == c)
                    ++length;
                // The marker is the whole run of fence characters, since the closing line must be
                // at least as long. What follows it, such as "cpp" in "```cpp", is dropped.
                marker = trimmed.left(length);
                collected.clear();
                inFence = true;
            } else if (!trimmed.isEmpty()) {
                blocks.append({line, false});
            }
            continue;
        }
        // A closing line starts with the marker and then holds just more of the same character or
        // white space. A fence opened with four backticks is closed by five, but three are kept as
        // content, and so is "```` cpp".
        bool closes = trimmed.startsWith(marker);
        for (qsizetype i = marker.size(); closes && i < trimmed.size(); ++i)
            closes = trimmed.at(i) == marker.at(0) || trimmed.at(i).isSpace();
        if (closes) {
            blocks.append({collected.join(u'\n'), true});
            inFence = false;
        } else {
            collected.append(line);
        }
    }
    // A fence still open at the end of the text gives its lines as a code block too, so a
    // half-typed plan loses nothing.
    if (inFence)
        blocks.append({collected.join(u'\n'), true});
    return blocks;
}

PlanLine planLine(const QString& line)
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+"));
    static const QRegularExpression task(QStringLiteral("^\\s*[-*+] \\[[ xX]\\] "));
    // One or two # signs give a title, three to six a headline: "### Goals" is a headline with the
    // text "Goals". Seven match nothing and the line stays plain.
    if (const QRegularExpressionMatch match = heading.match(line); match.hasMatch()) {
        return {match.capturedLength(1) >= 3 ? PlanLine::Style::headline : PlanLine::Style::title,
                line.mid(match.capturedEnd())};
    }
    if (const QRegularExpressionMatch match = task.match(line); match.hasMatch()) {
        const bool done = line.toLower().contains(QStringLiteral("[x]"));
        return {done ? PlanLine::Style::doneTask : PlanLine::Style::task, line.mid(match.capturedEnd())};
    }
    return {PlanLine::Style::plain, line};
}

QString planInlineHtml(const QString& line)
{
    qsizetype indent = 0;
    while (indent < line.size() && (line.at(indent) == u' ' || line.at(indent) == u'\t'))
        ++indent;
    // The indent is taken off before parsing because four leading spaces would make cmark read the
    // line as a code block. It is put back below as non-breaking spaces, four for a tab.
    const QByteArray bytes = inlineOnly(line.mid(indent)).toUtf8();
    // The extensions must be registered before the lookup below can find strikethrough. If it
    // isn't found, the line is still parsed, without that style.
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough"))
        cmark_parser_attach_syntax_extension(parser.get(), strike);
    cmark_parser_feed(parser.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    QString out;
    // Leading white space is kept as typed.
    for (qsizetype i = 0; i < indent; ++i)
        out += line.at(i) == u'\t' ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") : QStringLiteral("&nbsp;");
    if (!document)
        return out + line.mid(indent).toHtmlEscaped();
    renderInline(document.get(), out);
    return out;
}

bool planLinkAllowed(const QUrl& url)
{
    // A relative link has an empty scheme and is therefore refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto");
}

QString readPlanFile(const QString& path)
{
    // The size is checked before anything is read, so a huge file is never loaded. A missing path
    // or a folder skips this check and ends in the "couldn’t be opened" error.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > ContentPlan::fileByteLimit)
        throw ContentPlanError::invalid();
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw WorkspaceError(QStringLiteral("The file couldn’t be opened."));
    // Reading one byte past the limit keeps a file that grew after the size check from being cut
    // to exactly the limit and passing as complete.
    return ContentPlan::decode(file.read(ContentPlan::fileByteLimit + 1));
}

void writePlanFile(const QString& path, const QString& markdown)
{
    // Validation comes before the file is touched. QSaveFile then writes to a temporary file and
    // replaces the target on commit, so a failed write leaves the previous plan as it was.
    ContentPlan::validate(markdown);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(markdown.toUtf8()) < 0 || !file.commit())
        throw WorkspaceError(QStringLiteral("The file couldn’t be saved."));
}

QString planFileFilters()
{
    return QStringLiteral("Markdown (*.md *.markdown);;Plain text (*.txt)");
}

} // namespace quillmere::editors
