#pragma once
// A long-form document as files: taking the title and body out of a Markdown file, the Markdown a
// document exports as, the standalone HTML page (its title and subtitle escaped here, its body
// rendered from Markdown with raw HTML and unsafe links left out), the suggested file names, and
// atomic writes. Also the local copy of a newsletter that can no longer be edited. Nothing here
// shows a panel; the page asks for the paths.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace quillmere::editors {

// The largest Markdown file the import reads.
inline constexpr qint64 markdownImportLimit = 800'000;

struct ImportedMarkdown {
    QString title;
    QString body;
    bool operator==(const ImportedMarkdown&) const = default;
};

namespace NewsletterDocument {

// Splits Markdown text into a title and a body; `filename` (without extension) is the title when
// the text has no "# " title line of its own. Never fails.
ImportedMarkdown importMarkdown(QString text, const QString& filename);
// The body's Markdown as an HTML fragment (one `article` element), or the sentence of why it cannot
// be rendered.
std::variant<QString, QString> renderChecked(const QString& markdown);
// A new, unstored newsletter that copies the text and settings of `source` under a title ending in
// " (copy)".
WorkspaceRecord localCopy(const WorkspaceRecord& source, const QDateTime& now);

} // namespace NewsletterDocument

// Text escaped for HTML: & < > " and '.
QString escapeHtml(QString text);
// The title as a file name: every "/" a "-", then the extension (".md", ".html").
QString suggestedFileName(const WorkspaceRecord& record, const QString& extension);
// The Markdown the document exports as: its title heading, the italic subtitle, the body.
QString markdownExport(const WorkspaceRecord& record);
// The standalone HTML page, or the sentence of why the body cannot be rendered.
std::variant<QString, QString> htmlPage(const WorkspaceRecord& record);

// Reads a Markdown file for import: its title and body, or the sentence of why not.
std::variant<ImportedMarkdown, QString> readMarkdownFile(const QString& path);
// Writes the text as UTF-8 in place of the file, atomically; the error's sentence on failure.
std::optional<QString> writeTextFile(const QString& path, const QString& contents);

} // namespace quillmere::editors
