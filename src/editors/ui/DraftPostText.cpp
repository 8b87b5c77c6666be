/*
 * Shows a draft's text in one of three editors: the X post editor, the caption with hashtags, or a
 * plain body field. setDraft() picks the kind, has build() swap the widget when needed, and then
 * fills it; edits come back out as textEdited and formatEdited. After the first setDraft() exactly
 * one of the three editor pointers is set, and the other methods branch on that. Settings made
 * before an X editor exists are stored and applied when one is built.
 */
#include "editors/ui/DraftPostText.h"

#include "design/writing/ReplyWritingField.h"
#include "design/writing/StudioProofreadAction.h"
#include "design/writing/StudioXPostEditor.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "editors/ui/CaptionHashtagEditor.h"
#include "model/XThreadText.h"
#include "views/DraftBodyField.h"
#include "workspace/RecordKinds.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::editors {

DraftPostText::DraftPostText(const QString& label, int minHeight, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_minHeight(minHeight)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
}

// A settled X format wins over the kind the record would otherwise get. The editor is rebuilt only
// for the first draft, another kind, a change of read-only, or another platform for a caption;
// otherwise it stays and just takes the new values.
void DraftPostText::setDraft(const WorkspaceRecord& record, const QString& text, const QString& format)
{
    const bool settled = postWordsSettled(record);
    const std::optional<QString> postsFormat = settledXPostsFormat(record, format, text);
    const DraftPostEditorKind kind = postsFormat ? DraftPostEditorKind::xPost : draftPostEditor(record, format);
    const QString platform = record[RecordField::platform];
    // The caption editor is a fresh one for each platform.
    if (!m_built || *m_built != kind || settled != m_readOnly || (kind == DraftPostEditorKind::caption && platform != m_platform))
        build(kind, platform, settled);
    if (m_xEditor) {
        // Each change of the limit recounts every post: only when it changed.
        const int limit = xOpeningLimit(record);
        if (limit != m_openingLimit) {
            m_openingLimit = limit;
            m_xEditor->setOpeningLimit(limit);
        }
        // Settled posts show as they went out: trimmed, the empty ones left out.
        const QString shownText = postsFormat ? XThreadText::posts(text).join(XThreadText::separator) : text;
        const QString shownFormat = postsFormat.value_or(format);
        // Text that already matches is not set again, so a draft handed back after the user's own
        // typing leaves the editor undisturbed.
        if (shownText != m_xEditor->text() || shownFormat != m_xEditor->format())
            m_xEditor->setDraft(shownText, shownFormat);
    } else if (m_caption) {
        m_caption->setText(text, format);
    } else if (m_body) {
        m_body->setText(text);
    }
}

// Returns true when the text went in as an undoable edit. False means nothing was changed: the
// editor is read-only, it is the caption editor, or its fields don't match the text, and the
// caller has to find another way.
bool DraftPostText::replaceAsOneEdit(const QString& text)
{
    if (m_readOnly)
        return false;
    WritingTextView* view = nullptr;
    if (m_xEditor && m_xEditor->fields().size() > 1) {
        // A thread: when the corrected text still holds the same posts, each post's field takes its
        // own corrections, so that an undo in that post takes them back.
        const QList<ReplyWritingField*> fields = m_xEditor->fields();
        const QStringList now = XThreadText::parts(m_xEditor->text());
        const QStringList next = XThreadText::parts(text);
        // Splitting and joining must give back both texts exactly, with one part for each field. A
        // correction that merges three posts into two is refused here.
        if (now.size() != fields.size() || next.size() != now.size() || now.join(XThreadText::separator) != m_xEditor->text()
            || next.join(XThreadText::separator) != text)
            return false;
        // All fields are checked before the first is edited, so a mismatch can't leave a thread
        // half corrected.
        for (qsizetype at = 0; at < fields.size(); ++at) {
            if (fields[at]->textView()->text() != now[at])
                return false;
        }
        // The namespace is needed: inside the class the plain name finds this method, not the free
        // function.
        for (qsizetype at = 0; at < fields.size(); ++at)
            quillmere::replaceAsOneEdit(fields[at]->textView()->editor()->document(), next[at]);
        return true;
    }
    // With a single field, the field must hold the editor's entire text, or replacing its document
    // would lose the rest.
    if (m_xEditor && m_xEditor->fields().size() == 1 && m_xEditor->fields().first()->textView()->text() == m_xEditor->text())
        view = m_xEditor->fields().first()->textView();
    else if (m_body && !m_caption && !m_xEditor)
        view = m_body->view();
    if (!view)
        return false;
    quillmere::replaceAsOneEdit(view->editor()->document(), text);
    return true;
}

void DraftPostText::setArticles(const QList<XArticleOption>& articles)
{
    // Kept even without an X editor, because build() passes the list on when it makes one.
    m_articles = articles;
    if (!m_xEditor)
        return;
    QList<XArticleChoice> choices;
    for (const XArticleOption& article : articles)
        choices.append({article.id, article.title});
    m_xEditor->setArticles(choices);
}

void DraftPostText::setXFormatChoiceShown(bool shown)
{
    m_xFormatChoiceShown = shown;
    if (m_xEditor)
        m_xEditor->setFormatChoiceShown(shown);
}

void DraftPostText::build(DraftPostEditorKind kind, const QString& platform, bool readOnly)
{
    // deleteLater(), because a rebuild may start from a signal of the very editor being replaced.
    // The pointers are cleared right away so that setDraft() fills only the new one.
    if (m_xEditor)
        m_xEditor->deleteLater();
    if (m_body)
        m_body->deleteLater();
    if (m_caption)
        m_caption->deleteLater();
    m_xEditor = nullptr;
    m_body = nullptr;
    m_caption = nullptr;
    m_built = kind;
    m_kind = kind;
    m_readOnly = readOnly;
    m_platform = platform;
    if (kind == DraftPostEditorKind::xPost) {
        m_xEditor = new StudioXPostEditor;
        m_xEditor->setReadOnly(readOnly);
        m_xEditor->setFormatChoiceShown(m_xFormatChoiceShown);
        // Forgets the old editor's limit, so the setDraft() that called build() hands it to the
        // new one.
        m_openingLimit = -1;
        m_layout->addWidget(m_xEditor);
        connect(m_xEditor, &StudioXPostEditor::textEdited, this, &DraftPostText::textEdited);
        connect(m_xEditor, &StudioXPostEditor::formatEdited, this, &DraftPostText::formatEdited);
        // Needs m_xEditor to be set already, as setArticles() otherwise only stores the list.
        setArticles(m_articles);
        return;
    }
    if (kind == DraftPostEditorKind::caption) {
        m_caption = new CaptionHashtagEditor(platform, QString(), m_minHeight);
        // Each field is locked on its own, and the suggest button is hidden because its result
        // could not be used.
        if (readOnly) {
            m_caption->captionField()->setReadOnly(true);
            m_caption->hashtagsField()->setReadOnly(true);
            m_caption->suggestButton()->hide();
        }
        m_layout->addWidget(m_caption);
        connect(m_caption, &CaptionHashtagEditor::textEdited, this, &DraftPostText::textEdited);
        return;
    }
    // Every remaining kind gets the plain field.
    m_body = new DraftBodyField(m_label, m_minHeight);
    m_body->setReadOnly(readOnly);
    m_layout->addWidget(m_body);
    connect(m_body, &DraftBodyField::textEdited, this, &DraftPostText::textEdited);
}

} // namespace quillmere::editors
