#pragma once
// The "X article" panel of an X post: the article the post's own link names (or, while that link
// is empty, the one article its replies all link), the articles its replies link, the menu that
// attaches one of the project's X articles ("None" clears the link, "Unavailable article" keeps a
// link that no longer resolves), "Create linked article" and "Review post and article…". It holds
// no state: everything it shows is worked out from the workspace's records and the post at each
// refresh. The draft studio, the post inline editor and the drafts browser's preview each say how
// their post is read, edited, saved first and opened.

#include "editors/DraftPublishing.h"
#include "library/LinkedArticles.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quillmere {
class StudioButton;
class StudioChoicePicker;
class StudioFilterMenu;
class Workspace;
}

namespace quillmere::editors {

class DraftStudioState;

// How the panel reaches its post (library/LinkedArticles.h), as the preview hands it over too.
using library::ArticleLink;

class DraftArticlePicker final : public QWidget {
    Q_OBJECT
public:
    DraftArticlePicker(Workspace& workspace, ArticleLink link, QWidget* parent = nullptr);
    // The draft studio's panel over its working copy.
    DraftArticlePicker(DraftStudioState& state, DraftPublishingHooks hooks, QWidget* parent = nullptr);

    void refresh();
    // The attach menu's button (its menu lists the entries); the menu itself is rebuilt when its
    // entries change.
    StudioFilterMenu* menu() const;
    // The attach menu while it is offered, else none.
    StudioChoicePicker* picker() const { return m_picker; }
    // The selected article's button.
    StudioButton* openButton() const { return m_open; }
    StudioButton* createButton() const { return m_create; }
    // "Review post and article…", made only when the host can review the pair.
    StudioButton* reviewButton() const { return m_review; }

private:
    // The project's X articles, newest first; read again only after a change that reaches an
    // article, or for another project.
    const QList<WorkspaceRecord>& candidates();
    // Puts up the attach menu, or replaces it when its entries changed; the old one goes once its
    // click is over.
    void placePicker(const QVariantList& options, const QHash<QString, QString>& titles);

    Workspace& m_workspace;
    ArticleLink m_link;
    QVBoxLayout* m_column;
    StudioButton* m_open;
    QLabel* m_attached;
    QLabel* m_unavailable;
    QWidget* m_replies;
    QVBoxLayout* m_replyRows;
    StudioChoicePicker* m_picker = nullptr;
    QVariantList m_pickerOptions;
    QHash<QString, QString> m_pickerTitles;
    StudioButton* m_create;
    QLabel* m_hint;
    StudioButton* m_review = nullptr;
    // The article each reply row opens, by row.
    QList<WorkspaceRecord> m_shownReplies;
    // The candidates as last read, and the project they are of.
    std::optional<QList<WorkspaceRecord>> m_candidates;
    QString m_candidatesProject;
};

} // namespace quillmere::editors
