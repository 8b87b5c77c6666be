#pragma once
// The drafts browser of the "Workspace" and "Library" pages: without a project, the invitation to
// create one; with one, the reader pane: the heading row, the type tabs with their counts (and, on
// a long-form tab, the button that starts a new piece of that type), the list
// column on the left and the chosen item on the right, or the item alone in the full-window
// preview. It keeps the browser state of one project on one page, follows the drafts browser's page
// state (the inline edit, the document the writer came back from, the search requests, the
// full-window preview), and refreshes on the workspace's signals. The right pane's views belong to other pages of the library; they come in through the
// factories, each built afresh only when another record is shown.

#include "design/theme/StudioPalette.h"
#include "library/PostBrowserIndex.h"
#include "library/PostBrowsing.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QThreadPool;
class QVBoxLayout;

namespace quillmere {

class Navigator;
class PageHeading;
class Preferences;
class StudioButton;
class StudioRule;
class StudioTabs;
class Workspace;

namespace library {

class DraftsBrowserState;
class LibraryPostList;

class PostBrowser final : public QWidget {
    Q_OBJECT
public:
    // Builds one view of the right pane for a record, as a child of `parent`.
    using PaneFactory = std::function<QWidget*(const WorkspaceRecord&, QWidget* parent)>;
    // What the right pane shows, chosen in this order.
    enum class Pane { none, editor, empty, longForm, preview };

    PostBrowser(Navigator& navigator, bool library, QWidget* parent = nullptr);
    ~PostBrowser() override;

    // The inline editor of a post, the long-form preview and the post preview; until they are set
    // the pane shows a placeholder with the record's title.
    void setEditorFactory(PaneFactory factory);
    void setLongFormFactory(PaneFactory factory);
    void setPreviewFactory(PaneFactory factory);

    const PostBrowserState& state() const { return m_state; }
    QList<WorkspaceRecord> list() const;
    std::optional<WorkspaceRecord> current() const;
    Pane pane() const { return m_pane; }
    QWidget* paneWidget() const { return m_paneWidget; }
    // The tab counts: records of the project's unpublished drafts by type, and all of them.
    int count(std::optional<WorkspaceDraftType> type) const;

    // Catches up with the workspace and the window now.
    void refreshWhenShown();
    void refresh();
    // The type tabs' choice, made through the window's guarded navigation.
    void chooseType(std::optional<WorkspaceDraftType> type);

    LibraryPostList* postList() const { return m_postList; }
    StudioTabs* tabs() const { return m_tabs; }
    // The New button of a long-form tab, shown on the Newsletters, X articles and YouTube scripts tabs.
    StudioButton* newPieceButton() const { return m_newPiece; }
    PageHeading* heading() const { return m_heading; }
    // The list column's width in a pane of `width` points.
    static int listColumnWidth(int paneWidth);
    // The threads that prepare the search texts: their own, one fewer than the cores, so that the
    // window keeps a core and Qt's own threaded painting never queues behind them.
    static QThreadPool& searchPreparationThreads();

protected:
    void showEvent(QShowEvent* event) override;
    // The window's stack of pages: another page shown there ends this browser's state, an editor
    // covering the whole stack does not.
    void followPageChanges();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void change(std::function<void(PostBrowserState&)> edit, bool guarded);
    void followWindow();
    void returnTo(const QString& id);
    void showHeading(const WorkspaceRecord& project);
    // With the count of each tab, or without while the workspace opens.
    void showTabs(bool counted);
    void showPane(const std::optional<WorkspaceRecord>& current);
    int searchRequest() const;
    void requestSearchFocus();
    QWidget* placeholder(const WorkspaceRecord& record, QWidget* parent) const;

    Navigator& m_navigator;
    DraftsBrowserState& m_drafts;
    Workspace& m_workspace;
    std::unique_ptr<Preferences> m_preferences;
    // Shared with the other page's browser (DraftsBrowserState::index); each takes its listing
    // whole when the other listed last.
    std::shared_ptr<PostBrowserIndex> m_shared;
    PostBrowserIndex& m_index;
    // The first listing, read on the workspace's opening thread while it opens; taken into the
    // index once the open is in.
    std::shared_ptr<PostBrowserIndex> m_readAhead;
    void readAheadWhileOpening();
    static void searchAsTheBrowserDoes(PostBrowserIndex& index);
    PostBrowserState m_state;
    // The listing the list column's rows hold.
    quint64 m_listed = 0;
    std::optional<QString> m_identity;
    std::optional<QString> m_seenEdited;
    std::optional<QString> m_seenReturned;
    int m_seenSearchRequest = 0;
    bool m_shownOnce = false;
    // Set when the window shows another page in this page's place; the browser starts afresh.
    bool m_leftPage = false;
    bool m_followsPages = false;
    bool m_stale = true;
    // The search texts of the records listed are worked out on other threads as soon as the index
    // has read them, in parts, each taken in as it lands; a search before then lists what is ready
    // and is listed again, whole, once the last part has landed. Records read afresh start a new preparation and cancel
    // the one under way, whose parts are then dropped.
    int m_preparingSearch = 0;
    bool m_listAgainWhenPrepared = false;
    quint64 m_preparation = 0;
    quint64 m_preparedReads = 0;
    std::shared_ptr<std::atomic<bool>> m_preparationCancelled = std::make_shared<std::atomic<bool>>(false);
    // Starts preparing what the index has read and has no search texts for, unless a preparation
    // is under way; true when it made the last listing stale, for the few texts left to work out.
    bool prepareSearch();
    void stopPreparingSearch();
    void takePreparedSearch(quint64 preparation, const QList<PreparedSearch>& prepared);
    bool m_expanded = false;
    QList<int> m_counts;
    bool m_tabsSet = false;
    PaneFactory m_editorFactory;
    PaneFactory m_longFormFactory;
    PaneFactory m_previewFactory;

    QStackedLayout* m_stack;
    QWidget* m_noProject;
    QWidget* m_reader;
    QVBoxLayout* m_readerLayout;
    QWidget* m_headingRow;
    QWidget* m_markHolder;
    QWidget* m_mark = nullptr;
    // What the mark was made for.
    WorkspaceRecord m_markProject;
    StudioTheme m_markTheme = StudioTheme::paper;
    PageHeading* m_heading;
    StudioButton* m_editProject;
    QWidget* m_tabRow;
    StudioTabs* m_tabs;
    StudioButton* m_newPiece;
    QWidget* m_panes;
    LibraryPostList* m_postList;
    StudioRule* m_rule;
    QWidget* m_right;
    Pane m_pane = Pane::none;
    QString m_paneID;
    QPointer<QWidget> m_paneWidget;
};

} // namespace library
} // namespace quillmere
