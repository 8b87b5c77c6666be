#pragma once
// Finds the web links a writer would see in a draft: absolute addresses with their scheme,
// written-out "mailto:" links, e-mail addresses (reported under "mailto" so callers can leave them
// alone) and bare host names whose suffix is on the public suffix list, with an optional path.
// "example.com/guide" is a link; "notes.txt" is not.

#include <QList>
#include <QString>

namespace quillmere::social {

struct DetectedLink {
    // Place of the link in the text, in UTF-16 units.
    qsizetype start = 0;
    qsizetype length = 0;
    // Lower-case scheme the link is read with: as written, "mailto" for e-mail addresses, "http"
    // for bare host names.
    QString scheme;
    // The matched text as written.
    QString text;
};

// Every link of the text, in order of appearance, never overlapping.
QList<DetectedLink> detectLinks(const QString& text);

// Whether the host (lower case, no trailing dot) ends in a suffix on the public suffix list and is
// more than that suffix alone.
bool hasPublicSuffix(const QString& host);

} // namespace quillmere::social
