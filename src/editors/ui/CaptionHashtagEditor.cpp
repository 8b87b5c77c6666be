/*
 * Splits one stored text into a caption field and a hashtag field and merges edits of either back
 * into it. Typing and suggesting both produce a new whole text through m_rules, which store()
 * keeps, shows and announces; setText() takes in the caller's text without announcing it.
 * refresh() derives both fields from m_text, which is the single source for what they show.
 */
#include "editors/ui/CaptionHashtagEditor.h"

#include "design/controls/StudioButton.h"
#include "design/theme/StudioAppearance.h"
#include "views/DraftBodyField.h"
#include "views/DraftFieldText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillmere::editors {

CaptionHashtagEditor::CaptionHashtagEditor(const QString& platform, const QString& format, int minHeight, QWidget* parent)
    : QWidget(parent)
    , m_rules(platform, format)
    , m_caption(new DraftBodyField(QStringLiteral("Caption"), minHeight))
    , m_suggest(new StudioButton(QStringLiteral("Suggest hashtags"), QStringLiteral("sparkles")))
    , m_hashtags(new QLineEdit)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(draftFieldLabel(QStringLiteral("Hashtags")));
    row->addStretch(1);
    m_suggest->setObjectName(QStringLiteral("post.suggestHashtags"));
    row->addWidget(m_suggest);
    layout->addLayout(row);
    m_hashtags->setObjectName(QStringLiteral("post.hashtags"));
    m_hashtags->setAccessibleName(QStringLiteral("Hashtags"));
    m_hashtags->setPlaceholderText(QStringLiteral("#example, #yourtopic"));
    m_hashtags->setToolTip(QStringLiteral("Edit or remove the suggested hashtags. Separate tags with spaces or commas."));
    studioInput(m_hashtags);
    layout->addWidget(m_hashtags);

    connect(m_caption, &DraftBodyField::textEdited, this, [this](const QString& caption) { store(m_rules.writeCaption(m_text, caption)); });
    // QLineEdit::textEdited fires for typing but not for setText(), so the write in refresh() does
    // not come back here as an edit.
    connect(m_hashtags, &QLineEdit::textEdited, this, [this](const QString& input) { store(m_rules.writeHashtags(m_text, input)); });
    connect(m_suggest, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> suggested = m_rules.suggest(m_text))
            store(*suggested);
    });
    refresh();
}

void CaptionHashtagEditor::setText(const QString& text, const QString& format)
{
    // Taken before the comparison, so a new format counts even when the text is the same.
    m_rules.setFormat(format);
    // A caller that hands back the text it just got from textEdited ends here, because store() set
    // m_text before emitting. The fields and the rules are left alone then.
    if (text == m_text)
        return;
    m_text = text;
    m_rules.textReplaced(text);
    refresh();
}

void CaptionHashtagEditor::store(const QString& text)
{
    m_text = text;
    refresh();
    Q_EMIT textEdited(text);
}

void CaptionHashtagEditor::refresh()
{
    const QString caption = CaptionHashtags::caption(m_text);
    // The field being typed in keeps its cursor: only a different text is put back.
    if (m_caption->text() != caption)
        m_caption->setText(caption);
    const QString tags = m_rules.hashtags(m_text);
    if (m_hashtags->text() != tags)
        m_hashtags->setText(tags);
    m_suggest->setEnabled(CaptionHashtags::canSuggest(m_text));
}

} // namespace quillmere::editors
