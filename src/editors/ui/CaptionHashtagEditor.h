#pragma once
// The Instagram and TikTok caption editor: the caption field, then "Hashtags" with "Suggest
// hashtags" and a one-line field for the tags, over one stored text (the caption and the hashtag
// block at its end). Every edit goes out through textEdited; the caller owns and saves the text.

#include "editors/CaptionHashtags.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace quillmere::editors {

class DraftBodyField;

class CaptionHashtagEditor final : public QWidget {
    Q_OBJECT
public:
    CaptionHashtagEditor(const QString& platform, const QString& format, int minHeight, QWidget* parent = nullptr);

    // The stored text as the caller holds it now; an outside change refreshes both fields.
    void setText(const QString& text, const QString& format);
    const QString& text() const { return m_text; }

    DraftBodyField* captionField() const { return m_caption; }
    QLineEdit* hashtagsField() const { return m_hashtags; }
    QPushButton* suggestButton() const { return m_suggest; }

Q_SIGNALS:
    void textEdited(const QString& text);

private:
    void store(const QString& text);
    void refresh();

    CaptionHashtags m_rules;
    QString m_text;
    DraftBodyField* m_caption;
    QPushButton* m_suggest;
    QLineEdit* m_hashtags;
};

} // namespace quillmere::editors
