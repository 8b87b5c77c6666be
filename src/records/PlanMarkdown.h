#pragma once
// Plans as the plan preview and plan files see them. The preview has a small grammar of its own:
// fenced code blocks, headings, task items and single lines of inline Markdown; nested lists,
// paragraphs over several lines, quotes and tables show line by line. Inline Markdown goes through
// cmark-gfm, and only links to http, https and mailto addresses stay links. Plan files hold the
// plan's UTF-8 bytes exactly, under the plan rules.

#include <QList>
#include <QString>
#include <QUrl>

namespace quillmere::editors {

// One block of a plan: the lines of a fenced code block joined by "\n", or one source line exactly
// as written.
struct PlanBlock {
    QString text;
    bool code = false;

    bool operator==(const PlanBlock&) const = default;
};

QList<PlanBlock> planBlocks(const QString& markdown);

// How a line that is not code is shown, and the part of it rendered as inline Markdown.
struct PlanLine {
    enum class Style { title, headline, task, doneTask, plain };
    Style style = Style::plain;
    QString text;

    bool operator==(const PlanLine&) const = default;
};

PlanLine planLine(const QString& line);

// A line of inline Markdown as rich text for a label: the text escaped, emphasis, strong text,
// strike-through, inline code and the links whose address the preview may follow.
QString planInlineHtml(const QString& line);
// Whether the preview may open `url`: http, https and mailto only.
bool planLinkAllowed(const QUrl& url);

// The plan text of a Markdown file; throws ContentPlanError::invalid for a file over 400,000
// bytes, not UTF-8, over the plan limit or holding U+0000, and WorkspaceError when it cannot be read.
QString readPlanFile(const QString& path);
// Writes the plan's UTF-8 bytes, no byte-order mark and no added line break; throws
// ContentPlanError::invalid for a plan that breaks the plan rules, WorkspaceError when it cannot
// be written.
void writePlanFile(const QString& path, const QString& markdown);
// The file dialogs' filters: Markdown first, then plain text.
QString planFileFilters();

} // namespace quillmere::editors
