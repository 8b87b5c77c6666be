#pragma once
// The flattened text a record card previews: Markdown of the long documents read through
// cmark-gfm's syntax tree into runs of text with their inline styles, one line per block, with
// links kept only as underlined words; and the safe HTML the long-form preview renders.

#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>

namespace quillmere::library {

// A piece of the preview with the inline styles it carries.
struct PreviewRun {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    // The text was a link: shown underlined, never followed.
    bool underline = false;

    bool operator==(const PreviewRun&) const = default;
};

// Markdown to runs: blocks (headings, paragraphs, list items, code blocks) become lines joined by
// one line break; heading levels, list markers and link targets are dropped.
QList<PreviewRun> flattenMarkdown(const QString& markdown);
// The runs' text alone.
QString plainText(const QList<PreviewRun>& runs);
// A card's preview: the flattened Markdown of a newsletter, script or article body, every other
// kind's body as typed.
QList<PreviewRun> cardPreview(const WorkspaceRecord& record);
// The long-form document as HTML, raw HTML in the Markdown omitted and only http, https and mailto
// links kept as links.
QString documentHtml(const QString& markdown);

} // namespace quillmere::library
