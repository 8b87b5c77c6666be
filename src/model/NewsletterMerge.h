#pragma once
// Line-by-line three-way merge of two edits of one long text (a newsletter or script body)
// against the text both started from.

#include <QString>

#include <optional>

namespace quillmere::NewsletterMerge {

// The most lines any of the three texts may have before the merge gives up.
inline constexpr qsizetype lineLimit = 4000;

// The merged text, or nothing when a text is too long or the two edits touch the same lines.
// `mac` is the stored version, `mobile` the arriving one.
std::optional<QString> merge(const QString& base, const QString& mac, const QString& mobile);

} // namespace quillmere::NewsletterMerge
