#pragma once
// A long-form document as files: taking the title and body out of a Markdown file, the Markdown a
// document exports as, the standalone HTML page (its title and subtitle escaped here, its body
// rendered from Markdown with raw HTML and unsafe links left out), the suggested file names, and
// atomic writes. The splitting, the rendering and the local copy are the newsletter block
// document's; nothing here shows a panel, the page asks for the paths.

#include "newsletters/NewsletterDocument.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <optional>
#include <variant>

namespace quillmere::editors {

// The largest Markdown file the import reads.
inline constexpr qint64 markdownImportLimit = 800'000;

// The title and body taken out of an imported file.
using ImportedMarkdown = newsletters::NewsletterDocument::ImportedMarkdown;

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
