/*
 * Cuts a plan's Markdown into code blocks and single lines, classifies a line, and turns one line
 * into escaped rich text; it also reads and writes plan files. planBlocks comes first; a block
 * that is not code can go on to planLine, whose remaining text planInlineHtml renders. Because
 * each line is rendered alone, inlineOnly escapes a leading block marker before the tree is built,
 * and inlineHtml then emits tags for inline nodes only. File contents pass through ContentPlan on
 * the way in and on the way out.
 */
#include "records/PlanMarkdown.h"

#include "base/MarkdownTree.h"
#include "model/ContentPlan.h"
#include "workspace/WorkspaceError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <vector>

namespace quillmere::editors {

namespace {

// Line ends do not count as white space here, so trimmedLine leaves a carriage return at the end
// of a line in place.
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

// Walks the tree once: containers write a tag on entering and another on leaving, leaves write on
// entering only. Literals are HTML-escaped, raw HTML included, so a typed tag shows as characters
// instead of acting as markup.
QString inlineHtml(const MarkdownTree& tree)
{
    QString out;
    // Whether each link entered and not yet left was kept.
    std::vector<bool> keptLinks;
    tree.walk([&](MarkdownTree::Event event, const MarkdownNode& node) {
        const bool entering = event == MarkdownTree::Event::enter;
        switch (const MarkdownNodeType type = node.type()) {
        case MarkdownNodeType::text:
        case MarkdownNodeType::htmlInline:
        case MarkdownNodeType::htmlBlock:
            if (entering)
                out += node.literal().toHtmlEscaped();
            break;
        case MarkdownNodeType::code:
            if (entering)
                out += QStringLiteral("<code>") + node.literal().toHtmlEscaped() + QStringLiteral("</code>");
            break;
        case MarkdownNodeType::softBreak:
        case MarkdownNodeType::lineBreak:
            if (entering)
                out += u' ';
            break;
        case MarkdownNodeType::emphasis:
        case MarkdownNodeType::strong:
        case MarkdownNodeType::strikethrough: {
            const QString tag = type == MarkdownNodeType::emphasis ? QStringLiteral("i")
                : type == MarkdownNodeType::strong                 ? QStringLiteral("b")
                                                                   : QStringLiteral("s");
            out += (entering ? QStringLiteral("<") : QStringLiteral("</")) + tag + u'>';
            break;
        }
        case MarkdownNodeType::link:
            if (entering) {
                // Strict mode leaves a malformed address invalid rather than repairing it. A kept
                // address is percent-encoded and then HTML-escaped, so a quote in it cannot end
                // the attribute early.
                const QUrl url(node.destination(), QUrl::StrictMode);
                keptLinks.push_back(planLinkAllowed(url));
                if (keptLinks.back())
                    out += QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped()
                        + QStringLiteral("\">");
            } else {
                // The decision made on entering is reused, so a closing tag is written only where
                // an opening one was; a refused link keeps its text without tags. Each pop matches
                // one push.
                if (keptLinks.back())
                    out += QStringLiteral("</a>");
                keptLinks.pop_back();
            }
            break;
        default:
            // Images show their description; any block holds inline content; a code block that a
            // fence opened shows nothing.
            break;
        }
    });
    return out;
}

// A backslash before the first character of `text` when cmark-gfm would read it as the start of
// a block (a heading, a list item, a quote, a rule, a link definition), so the line stays inline.
QString inlineOnly(const QString& text)
{
    static const QRegularExpression blockStart(QStringLiteral(
        "^(?:#{1,6}(?:[ \\t]|$)|[-*+](?:[ \\t]|$)|>|([-*_])(?:[ \\t]*\\1){2,}[ \\t]*$|\\[[^\\]]*\\]:)"));
    static const QRegularExpression ordered(QStringLiteral("^(\\d{1,9})([.)])(?:[ \\t]|$)"));
    // "# Goals" gets a backslash before the hash and "---" one before its first dash, while
    // "#goals" passes unchanged because no space follows the hash.
    if (blockStart.match(text).hasMatch())
        return u'\\' + text;
    // In an ordered item the backslash goes after the digits, since Markdown escapes punctuation
    // only: "12. Ship" becomes "12\. Ship".
    if (const QRegularExpressionMatch match = ordered.match(text); match.hasMatch())
        return match.captured(1) + u'\\' + text.mid(match.captured(1).size());
    return text;
}

} // namespace

// Reads the lines in two states, outside and inside a fence. Outside, blank lines are dropped and
// the others are stored untrimmed, so planInlineHtml can still show their indentation; inside,
// lines are collected as they are, blank ones included.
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
                // The marker is the whole run of the fence character, so a block opened with four
                // backticks may hold a line of three. Whatever follows the run, such as a language
                // name, is not kept.
                qsizetype length = 0;
                while (length < trimmed.size() && trimmed.at(length) == c)
                    ++length;
                marker = trimmed.left(length);
                collected.clear();
                inFence = true;
            } else if (!trimmed.isEmpty()) {
                blocks.append({line, false});
            }
            continue;
        }
        // A closing line repeats the whole marker and then holds nothing but the same character or
        // white space. After an opening run of three backticks, five backticks close the block,
        // while three backticks followed by "cpp", or three tildes, stay content.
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
    // A fence left open runs to the end of the plan, and its lines still become a code block, an
    // empty one if nothing followed.
    if (inFence)
        blocks.append({collected.join(u'\n'), true});
    return blocks;
}

// Tries the heading before the task and returns the text after the matched marker. A heading must
// start in the first column, while a task may be indented.
PlanLine planLine(const QString& line)
{
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+"));
    static const QRegularExpression task(QStringLiteral("^\\s*[-*+] \\[[ xX]\\] "));
    if (const QRegularExpressionMatch match = heading.match(line); match.hasMatch()) {
        // The number of hashes picks the style: "## Goals" captures 2 and gives a title, "###
        // Dates" captures 3 and gives a headline. Seven hashes match nothing here and stay plain.
        return {match.capturedLength(1) >= 3 ? PlanLine::Style::headline : PlanLine::Style::title,
                line.mid(match.capturedEnd())};
    }
    if (const QRegularExpressionMatch match = task.match(line); match.hasMatch()) {
        const bool done = line.toLower().contains(QStringLiteral("[x]"));
        return {done ? PlanLine::Style::doneTask : PlanLine::Style::task, line.mid(match.capturedEnd())};
    }
    return {PlanLine::Style::plain, line};
}

// The indent is cut off before parsing, because Markdown would read four columns of it as a code
// block. It comes back as non-breaking spaces, which rich text does not collapse; a tab and a
// space give five.
QString planInlineHtml(const QString& line)
{
    qsizetype indent = 0;
    while (indent < line.size() && (line.at(indent) == u' ' || line.at(indent) == u'\t'))
        ++indent;
    QString out;
    // Leading white space is kept as typed.
    for (qsizetype i = 0; i < indent; ++i)
        out += line.at(i) == u'\t' ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") : QStringLiteral("&nbsp;");
    return out + inlineHtml(MarkdownTree(inlineOnly(line.mid(indent))));
}

bool planLinkAllowed(const QUrl& url) { return markdownLinkAllowed(url); }

QString readPlanFile(const QString& path)
{
    const QFileInfo info(path);
    // An oversized file is refused by its size before it is opened; a missing path or a folder
    // goes on to the error for opening.
    if (info.isFile() && info.size() > ContentPlan::fileByteLimit)
        throw ContentPlanError::invalid();
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw WorkspaceError(QStringLiteral("The file couldn’t be opened."));
    // One byte more than the limit is asked for, so a file that grew after the size check reaches
    // decode as too long instead of being cut down to a plan that fits.
    return ContentPlan::decode(file.read(ContentPlan::fileByteLimit + 1));
}

void writePlanFile(const QString& path, const QString& markdown)
{
    // The plan is checked before the file is touched. QSaveFile replaces the target only on
    // commit, so a failed open or write leaves the existing file as it was.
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
