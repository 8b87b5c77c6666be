#pragma once
// The rules of the Instagram and TikTok caption editor, apart from its widgets: one stored text
// seen as two fields, the caption and the block of hashtags at its end. While the editor manages
// the tags they follow the caption, recomputed from it on each keystroke; once the writer edits
// the tags, types a block of their own or the draft already had words, the tags are the writer's.
// What the writer types into the tags field stays as typed until an outside change replaces it.

#include <QString>

#include <optional>

namespace quillmere::editors {

class CaptionHashtags final {
public:
    CaptionHashtags(QString platform, QString format);

    void setFormat(const QString& format) { m_format = format; }

    // The caption without its hashtag block.
    static QString caption(const QString& text);
    // The tags field: as the writer last typed it, else the stored tags joined by spaces.
    QString hashtags(const QString& text) const;
    // "Suggest hashtags" is offered once the caption has words.
    static bool canSuggest(const QString& text);

    // Each returns the stored text after the edit.
    QString writeCaption(const QString& text, const QString& caption);
    QString writeHashtags(const QString& text, const QString& input);
    // None when there is nothing to suggest; the tags then stay as they are.
    std::optional<QString> suggest(const QString& text);
    // The stored text changed from outside (a rewrite, a generation, an undo).
    void textReplaced(const QString& text);

    const std::optional<bool>& managesSuggestions() const { return m_managesSuggestions; }

private:
    QString m_platform;
    QString m_format;
    std::optional<bool> m_managesSuggestions;
    std::optional<QString> m_hashtagInput;
};

} // namespace quillmere::editors
