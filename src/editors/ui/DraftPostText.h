#pragma once
// The words of a post: the X editor with replies, counters and linked articles for an X post, the
// caption and hashtags editor for Instagram and TikTok, or the plain body field, chosen afresh from the draft on
// every change. It writes every edit through its signals and never saves. Its caller hands in
// the X articles, worked out once per change of the records rather than once per keystroke.
// A post on its way out shows its words read-only, an X post with replies or a thread as its posts.

#include "editors/DraftFields.h"
#include "workspace/WorkspaceRecord.h"

#include <QWidget>

class QVBoxLayout;

namespace quillmere {
class StudioXPostEditor;
}

namespace quillmere::editors {

class CaptionHashtagEditor;
class DraftBodyField;

class DraftPostText final : public QWidget {
    Q_OBJECT
public:
    DraftPostText(const QString& label, int minHeight, QWidget* parent = nullptr);
    // The draft as edited, its words and its format; swaps the editor when the choice changes.
    void setDraft(const WorkspaceRecord& record, const QString& text, const QString& format);
    void setArticles(const QList<XArticleOption>& articles);
    // Corrected words as one undo step, where one text field holds all of them (the body field, or
    // the X editor showing a single post); false otherwise, and the caller sets them.
    bool replaceAsOneEdit(const QString& text);
    // A page whose own format menu also chooses between an X post's shapes hides the X editor's.
    void setXFormatChoiceShown(bool shown);
    DraftPostEditorKind kind() const { return m_kind; }
    StudioXPostEditor* xEditor() const { return m_xEditor; }
    DraftBodyField* bodyField() const { return m_body; }
    CaptionHashtagEditor* captionEditor() const { return m_caption; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void formatEdited(const QString& format);

private:
    void build(DraftPostEditorKind kind, const QString& platform, bool readOnly);
    QString m_label;
    int m_minHeight;
    QVBoxLayout* m_layout;
    std::optional<DraftPostEditorKind> m_built;
    DraftPostEditorKind m_kind = DraftPostEditorKind::body;
    bool m_readOnly = false;
    bool m_xFormatChoiceShown = true;
    QString m_platform;
    int m_openingLimit = -1;
    QList<XArticleOption> m_articles;
    StudioXPostEditor* m_xEditor = nullptr;
    DraftBodyField* m_body = nullptr;
    CaptionHashtagEditor* m_caption = nullptr;
};

} // namespace quillmere::editors
