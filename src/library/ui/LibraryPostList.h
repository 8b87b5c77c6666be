#pragma once
// The list column of the drafts browser: the search field, the status filter menu, the platform
// filter, the sort menu, the bookmarked-only toggle, and the rows (a model and a delegate, never a
// widget per row) with their context menu and the empty-list message. It keeps no browser state:
// it shows what the browser gives it and hands every change back through its actions.

#include "design/controls/StudioRowActions.h"
#include "library/PostBrowserIndex.h"
#include "library/PostBrowsing.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

class QLabel;
class QListView;
class QMenu;

namespace quillmere {

class Navigator;
class StudioChoicePicker;
class StudioFilterMenu;
class StudioIconButton;
class StudioSearchField;

namespace library {

class LibraryListModel;

class LibraryPostList final : public QWidget {
    Q_OBJECT
public:
    // What the column asks of the browser.
    struct Actions {
        std::function<void(const QString&)> search;
        std::function<void(PostBrowserFilter)> filter;
        std::function<void(const std::optional<QString>&)> platform;
        std::function<void(DraftSort)> sort;
        std::function<void()> toggleBookmarkedOnly;
        std::function<void(const QString&)> select;
        std::function<void(const WorkspaceRecord&)> edit;
    };

    LibraryPostList(Navigator& navigator, Actions actions, QWidget* parent = nullptr);

    // Brings the rows to the browser's listing for the state, shown or not: the whole listing, or
    // only the rows that changed.
    void setRows(const PostBrowserState& state, PostBrowserIndex::Rows rows);
    // The controls while the workspace opens, with the rows the first look at the file gave
    // (`firstScreen`), or with none and then a word should it take long.
    void showOpening(const PostBrowserState& state, bool firstScreen);
    // Shows the column for the state over the rows set last; `editedID` is the post in the inline
    // editor, if any.
    void show(const PostBrowserState& state, const std::optional<QString>& highlighted, const std::optional<QString>& editedID);
    void focusSearch();

    // A row's actions, as its context menu lists them.
    QList<StudioRowAction> actionsFor(const WorkspaceRecord& record);
    // The context menu of a row (the caller owns it).
    QMenu* menuFor(const WorkspaceRecord& record, QWidget* parent = nullptr);

    StudioSearchField* searchField() const { return m_search; }
    StudioFilterMenu* filterMenu() const { return m_filter; }
    StudioFilterMenu* sortMenu() const { return m_sort; }
    StudioChoicePicker* platformPicker() const { return m_platform; }
    StudioIconButton* bookmarkToggle() const { return m_bookmarks; }
    QListView* view() const { return m_view; }
    LibraryListModel* model() const { return m_model; }
    QLabel* emptyMessage() const { return m_empty; }

protected:
    // Up and Down in the list move the selection to the neighbouring row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The search, filter, platform, sort and bookmark controls as the state has them.
    void showControls(const PostBrowserState& state, const std::optional<QString>& editedID);
    void choose(const QString& id);
    void rebuildFilterMenu(const PostBrowserState& state);
    void rebuildPlatformPicker(const PostBrowserState& state);
    void run(const std::function<void()>& operation);

    Navigator& m_navigator;
    Actions m_actions;
    bool m_updating = false;
    std::optional<QString> m_editedID;
    PostBrowserState m_state;
    // The state of the rows set last.
    std::optional<PostBrowserState> m_rowsState;
    std::optional<std::tuple<bool, std::optional<WorkspaceDraftType>, PostBrowserFilter>> m_filterShape;
    StudioSearchField* m_search;
    StudioFilterMenu* m_filter;
    QWidget* m_toolbar;
    StudioChoicePicker* m_platform = nullptr;
    QVariantList m_platformOptions;
    StudioFilterMenu* m_sort;
    StudioIconButton* m_bookmarks;
    QListView* m_view;
    LibraryListModel* m_model;
    QLabel* m_empty;
    // Puts the word in m_empty once the workspace has been opening for a while.
    QTimer* m_opening = nullptr;
};

} // namespace library
} // namespace quillmere
