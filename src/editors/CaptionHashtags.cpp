/*
 * Splits the stored text into caption and tags on each call and rebuilds it with join, so the text
 * itself is never kept here. What is kept is a three-way flag (unset, managed, or the writer's
 * own) and the raw tags input. The write methods and suggest update these and return the new text,
 * which the caller has to store and pass in with the next call.
 */
#include "editors/CaptionHashtags.h"

#include "writing/PostHashtags.h"

namespace quillmere::editors {

CaptionHashtags::CaptionHashtags(QString platform, QString format)
    : m_platform(std::move(platform))
    , m_format(std::move(format))
{
}

QString CaptionHashtags::caption(const QString& text) { return post_hashtags::split(text).caption; }

QString CaptionHashtags::hashtags(const QString& text) const
{
    if (m_hashtagInput)
        return *m_hashtagInput;
    return post_hashtags::split(text).hashtags.join(QLatin1Char(' '));
}

bool CaptionHashtags::canSuggest(const QString& text) { return !caption(text).trimmed().isEmpty(); }

QString CaptionHashtags::writeCaption(const QString& text, const QString& caption)
{
    const post_hashtags::Split current = post_hashtags::split(text);
    const post_hashtags::Split typed = post_hashtags::split(caption);
    // A block typed or pasted at the end of the caption replaces the tags, and they are the writer's.
    if (!typed.hashtags.isEmpty()) {
        m_managesSuggestions = false;
        m_hashtagInput.reset();
        return post_hashtags::join(typed.caption, typed.hashtags);
    }
    // Comparing with false holds for a stored false, not for an unset flag. Unset means nothing is
    // decided yet: a draft that already has a caption or tags keeps its tags, while an empty one
    // falls through and becomes managed.
    const bool keepTags = m_managesSuggestions == false
        || (!m_managesSuggestions && (!current.caption.isEmpty() || !current.hashtags.isEmpty()));
    if (keepTags)
        return post_hashtags::join(caption, current.hashtags);
    m_managesSuggestions = true;
    return post_hashtags::join(caption, post_hashtags::suggestions(caption, m_platform, m_format));
}

QString CaptionHashtags::writeHashtags(const QString& text, const QString& input)
{
    m_managesSuggestions = false;
    m_hashtagInput = input;
    return post_hashtags::join(caption(text), post_hashtags::parse(input));
}

std::optional<QString> CaptionHashtags::suggest(const QString& text)
{
    const QString words = caption(text);
    const QStringList tags = post_hashtags::suggestions(words, m_platform, m_format);
    if (tags.isEmpty())
        return std::nullopt;
    m_hashtagInput.reset();
    m_managesSuggestions = true;
    return post_hashtags::join(words, tags);
}

void CaptionHashtags::textReplaced(const QString& text)
{
    // Parsed tags are compared, not raw text, so when the writer's own edit comes back through
    // here the field stays exactly as typed.
    if (m_hashtagInput && post_hashtags::parse(*m_hashtagInput) != post_hashtags::split(text).hashtags)
        m_hashtagInput.reset();
}

} // namespace quillmere::editors
