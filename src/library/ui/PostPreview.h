#pragma once
// The right pane of the drafts browser for a post, an idea or any other item: who and where it is
// for, its title, reference and last change, the actions its schedule state allows, the linked X
// article, attached video and image, the text (an X thread post by post, with the articles its
// markers name), and its revision requests, or in its place the item's private outline. It writes
// only Trash moves, the article link, revision requests and the outline; everything else goes out
// as signals for the window.

#include "library/LinkedArticles.h"
#include "workspace/WorkspaceRecord.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QVBoxLayout;

namespace quillmere {
class ActionRow;
class Preferences;
class RecoveryCopies;
class StudioButton;
class StudioFilterMenu;
class StudioIconButton;
class Workspace;
} // namespace quillmere

namespace quillmere::library {

class MediaPlayerView;
class RevisionRequestSection;

class PostPreview final : public QWidget {
    Q_OBJECT

public:
    // The X article panel of an X post, over the link the preview hands it.
    using ArticlePanel = std::function<QWidget*(Workspace&, ArticleLink)>;

    PostPreview(Workspace& workspace, Preferences* preferences = nullptr, QWidget* parent = nullptr);

    // The X article panel every preview shows: the editors' panel, which sits above the library's
    // pages, so the program hands it over once at start; none shows no panel.
    static void setArticlePanel(ArticlePanel panel);

    void setRecord(const WorkspaceRecord& record);
    const WorkspaceRecord& record() const { return m_record; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // A control placed before the full-window toggle (the bookmark button).
    void addHeaderAccessory(QWidget* accessory);
    void setAgentConnected(std::function<bool()> connected);
    // Where the outline keeps its unsaved plan; none keeps nothing.
    void setRecoveryCopies(RecoveryCopies* copies) { m_recoveryCopies = copies; }

    void copyText();
    void moveToTrash();
    // Links the post to one of its project's X articles ("" for none) through the save rules.
    void setLinkedArticle(const QString& articleID);
    // Makes an article from the post's text, links it and asks to open it.
    void createLinkedArticle();

    // Looked up by object name in tests and by the window.
    ActionRow* actions() const { return m_actions; }
    StudioFilterMenu* moreActions() const { return m_more; }
    QAction* trashAction() const { return m_trash; }
    QAction* outlineAction() const { return m_outline; }
    StudioIconButton* toggleButton() const { return m_toggle; }
    RevisionRequestSection* revisionRequests() const { return m_revisions; }
    QWidget* content() const { return m_content; }
    // The private outline shown in place of the preview, or none.
    QWidget* outline() const { return m_outlineView; }
    void showOutline();

Q_SIGNALS:
    void editRequested(const WorkspaceRecord& record);
    void openInStudioRequested(const WorkspaceRecord& record);
    void openArticleRequested(const WorkspaceRecord& article, const WorkspaceRecord& post);
    void postNowRequested(const WorkspaceRecord& record);
    void showScheduleRequested(const WorkspaceRecord& record);
    void togglePreviewRequested();
    void revisionRequestSent(const WorkspaceRecord& record);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // Before the workspace's lists are read: reads the record again by its id (and the project's
    // X articles, while the article controls show them and the change may have touched one) and
    // rebuilds when either changed.
    void followStored(bool articlesMayDiffer = true);
    // Takes in a change of the record's words alone in place; false when more changed.
    bool updateWords(const WorkspaceRecord& next);
    // The outline while it is open and its item still exists, else the preview.
    void chooseContent();
    void addHeader(QVBoxLayout* column);
    void addActions(QVBoxLayout* column);
    void addArticleControls(QVBoxLayout* column);
    void addAttachment(QVBoxLayout* column, const QString& title, const QString& symbol, const std::optional<QString>& path);
    void addText(QVBoxLayout* column);
    void addThreadPost(QVBoxLayout* block, const QString& post, int index);
    // The article a reply marker names: an X article of the post's project with that reference.
    std::optional<WorkspaceRecord> replyArticle(const QString& reference) const;

    Workspace& m_workspace;
    WorkspaceRecord m_record;
    bool m_expanded = false;
    QList<QWidget*> m_accessories;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column;
    StudioIconButton* m_toggle = nullptr;
    ActionRow* m_actions = nullptr;
    RecoveryCopies* m_recoveryCopies = nullptr;
    StudioFilterMenu* m_more = nullptr;
    QAction* m_trash = nullptr;
    QAction* m_outline = nullptr;
    RevisionRequestSection* m_revisions;
    QWidget* m_scroll;
    std::optional<QString> m_outlineID;
    QWidget* m_outlineView = nullptr;
    // The X articles the article controls were built with; none without the controls.
    std::optional<QList<WorkspaceRecord>> m_shownArticles;
    // Whether the record was found gone when last read by its id.
    bool m_gone = false;
    // A change came while the preview's page was not shown: it follows the store when shown.
    bool m_followWhenShown = false;
    // The attachment players by slot ("video", "photo"), kept across rebuilds.
    QHash<QString, MediaPlayerView*> m_players;
};

} // namespace quillmere::library
