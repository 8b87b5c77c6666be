#pragma once
// The block of hashtags at the end of a caption: finding it and taking it apart, cleaning the tags
// a writer types, putting caption and tags back together, and suggesting topic tags for an
// Instagram, TikTok or LinkedIn caption that fit the platform's length. Pure functions, no state.

#include <QString>
#include <QStringList>

namespace quillmere::post_hashtags {

struct Split {
    QString caption;
    QStringList hashtags;

    bool operator==(const Split&) const = default;
};

// The caption before a trailing line of hashtags, and those tags; the whole text and no tags when
// it has no such line.
Split split(const QString& text);
// The clean tags in a writer's input, each with its "#", first spelling of each tag kept.
QStringList parse(const QString& text);
// The caption, a blank line and the tags on one line; the caption alone when there are no tags.
QString join(const QString& caption, const QStringList& tags);
// Topic tags for an Instagram, TikTok or LinkedIn caption of at least three words that has no
// hashtag of its own, as many as the platform takes and its length allows.
QStringList suggestions(const QString& caption, const QString& platform, const QString& format);

} // namespace quillmere::post_hashtags
