#pragma once
// The X post editor: one writing field per post of a single post, a post with reply or a thread,
// each with its weighted-length counter, a format menu, replies to add and remove, and X articles
// to link to replies. The whole draft is one text owned by the caller; every edit is reported
// back at once. A change updates only the posts it touched, so typing costs the same in a long
// thread as in a single post.

#include "design/writing/StudioXPostEditorModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class ReplyWritingField;
class StudioCounterLabel;
class StudioFilterMenu;

class StudioXPostEditor final : public QWidget {
    Q_OBJECT
public:
    explicit StudioXPostEditor(QWidget* parent = nullptr);

    QString text() const { return m_draft.text; }
    QString format() const { return m_draft.format; }
    // The caller's text and format changed (or were first given).
    void setDraft(const QString& text, const QString& format);
    void setArticles(const QList<XArticleChoice>& articles);
    void setOpeningLimit(int limit);
    // Posts that went out show as they went: each post's words in its field, nothing to type
    // into, no format to change, no reply to add or remove and no article to link or unlink.
    void setReadOnly(bool readOnly);
    // A page with a format menu of its own shows one menu, not two.
    void setFormatChoiceShown(bool shown);

    StudioFilterMenu* formatChoice() const { return m_format; }
    QList<ReplyWritingField*> fields() const { return m_fields; }
    QLabel* counter(int index) const;
    QPushButton* articleMenu(int index) const;
    QPushButton* removeButton(int index) const;
    QPushButton* addReplyButton() const { return m_addReply; }

Q_SIGNALS:
    // The text is always reported before the format.
    void textEdited(const QString& text);
    void formatEdited(const QString& format);

private:
    struct Row {
        ReplyWritingField* field = nullptr;
        StudioCounterLabel* counter = nullptr;
        QPushButton* articles = nullptr;
        QPushButton* remove = nullptr;
        // What the row shows, to tell which rows a change touched.
        std::optional<QString> part;
        std::optional<QString> reference;
        int weight = 0;
    };

    void apply(const std::optional<StudioXPostEditorModel::Draft>& next);
    // The writer typed `value` into field `index`: that post alone takes the edit when it stays one
    // post with the same linked article; anything else goes through the whole draft.
    void editPart(int index, const QString& value);
    bool takeEditInPlace(int index, const QString& value);
    void rebuild();
    // Brings every row whose part changed up to date, then the controls over all of them.
    void refresh();
    void showPart(int index);
    void showCounter(int index);
    void showArticleMenu(int index);
    void showFormatMenu();

    StudioXPostEditorModel::Draft m_draft{QString(), QStringLiteral("post")};
    QStringList m_parts{QString()};
    // Whether the text is exactly its parts joined (always for a single post), so that a part can
    // be replaced in place without splitting the whole text again.
    bool m_joined = true;
    // The format menu as last built: the format and the formats it offered.
    QString m_menuKey;
    QList<XArticleChoice> m_articles;
    int m_openingLimit = 280;
    bool m_readOnly = false;

    StudioFilterMenu* m_format;
    QVBoxLayout* m_partsLayout;
    QList<ReplyWritingField*> m_fields;
    QList<Row> m_rows;
    QPushButton* m_addReply;
};

} // namespace quillmere
