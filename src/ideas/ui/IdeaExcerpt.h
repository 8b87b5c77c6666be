#pragma once
// An idea's title and text as its card lays them out: the lines they take at the card's width,
// counting every wrapped line and every line break the writer typed, collapsed to two lines of
// title and five of text with the last kept line ending in an ellipsis, and whether anything was
// cut (which is when the card offers "Show more"); and, for the cards far from sight, an estimate
// of how many lines they take, worked out without laying the text out.

#include <QFont>
#include <QString>
#include <QStringList>

namespace quillmere::ideas {

struct ExcerptLines {
    // The lines as drawn, each without its line break; the last ends in "…" when cut.
    QStringList lines;
    bool cut = false;
};

// `text` laid out in `font` at `width` pixels, at most `maxLines` lines (0: all of them).
ExcerptLines excerptLines(const QString& text, const QFont& font, int width, int maxLines);

struct ExcerptEstimate {
    int lines = 0;
    bool cut = false;
};

// About as many lines as excerptLines() gives for `text` at `width` pixels, at most `maxLines`
// (0: all of them), from the font's average character width alone: each typed line takes its
// characters' share of the width, and at least one line.
ExcerptEstimate estimatedExcerptLines(const QString& text, int averageCharWidth, int width, int maxLines);

} // namespace quillmere::ideas
