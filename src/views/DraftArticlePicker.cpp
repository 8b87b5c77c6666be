/*
 * Shows which X article a post is linked to and lets the writer change, open or create it. The
 * picker keeps no copy of the link: linked and refresh read the field and the project's articles
 * again each time through the ArticleLink callbacks. A menu choice only writes the field; the
 * label and buttons change when a workspace or draft signal calls refresh.
 */
#include "views/DraftArticlePicker.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "editors/DraftStudioState.h"
#include "views/DraftFieldText.h"
#include "library/LinkedArticles.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace quillmere::editors {

namespace {

// The callbacks keep a bare pointer to the state, so the state must outlive the picker. The hooks
// are copied into the two callbacks that need them, because the reference ends with this call. The
// entries must stay in the order of ArticleLink's members.
ArticleLink studioLink(DraftStudioState& state, const DraftPublishingHooks& hooks)
{
    DraftStudioState* page = &state;
    return ArticleLink{
        [page] { return page->value(RecordField::xArticleID); },
        [page](const QString& id) { page->setValue(RecordField::xArticleID, id); },
        [page] { return page->draft().projectID(); },
        [page] { return offersLinkedArticle(*page); },
        [page, hooks](const WorkspaceRecord& article) { openAttachedArticle(*page, hooks, article); },
        [page, hooks] { createLinkedArticle(*page, hooks); },
    };
}

} // namespace

DraftArticlePicker::DraftArticlePicker(Workspace& workspace, ArticleLink link, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_link(std::move(link))
    , m_menu(new StudioFilterMenu(QStringLiteral("X article"), QStringLiteral("None")))
    , m_open(new StudioButton(QStringLiteral("Open"), QStringLiteral("doc.text")))
    , m_create(new StudioButton(QStringLiteral("Create linked article"), QStringLiteral("plus")))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(draftFieldLabel(QStringLiteral("X article")));
    m_menu->setObjectName(QStringLiteral("draft.article"));
    row->addWidget(m_menu);
    m_open->setObjectName(QStringLiteral("draft.openArticle"));
    row->addWidget(m_open);
    m_create->setObjectName(QStringLiteral("draft.createArticle"));
    row->addWidget(m_create);
    row->addStretch(1);

    // The article is looked up at the click, not remembered from the last refresh, so one that has
    // left the project by then opens nothing.
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<WorkspaceRecord> article = linked())
            m_link.open(*article);
    });
    connect(m_create, &QAbstractButton::clicked, this, [this] { m_link.create(); });
    connect(&m_workspace, &Workspace::recordsChanged, this, &DraftArticlePicker::refresh);
    refresh();
}

// The other constructor has already built the row and run refresh. Only the draft signal is added,
// so that edits to the working copy show without waiting for a change in the workspace.
DraftArticlePicker::DraftArticlePicker(DraftStudioState& state, DraftPublishingHooks hooks, QWidget* parent)
    : DraftArticlePicker(state.workspace(), studioLink(state, hooks), parent)
{
    connect(&state, &DraftStudioState::draftChanged, this, &DraftArticlePicker::refresh);
}

std::optional<WorkspaceRecord> DraftArticlePicker::linked() const
{
    const QString id = m_link.value();
    if (id.isEmpty())
        return std::nullopt;
    // A stored id counts as linked only if it is among the project's X articles. Otherwise the
    // result is empty, though the post's field keeps the id.
    for (const WorkspaceRecord& article : library::projectXArticles(m_workspace, m_link.projectID())) {
        if (article.id() == id)
            return article;
    }
    return std::nullopt;
}

void DraftArticlePicker::refresh()
{
    const std::optional<WorkspaceRecord> article = linked();
    QMenu* menu = m_menu->choices();
    // Clearing first keeps repeated refreshes from adding the same entries again.
    menu->clear();
    const QString current = m_link.value();
    // current is captured by reference because add runs only inside refresh. The inner callback
    // runs later, so it copies its id.
    auto add = [this, menu, &current](const QString& title, const QString& id) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(id == current);
        connect(action, &QAction::triggered, this, [this, id] { m_link.setValue(id); });
    };
    // The empty id stands for no link, so choosing this entry clears the field, and it is ticked
    // when the field is empty.
    add(QStringLiteral("None"), QString());
    for (const WorkspaceRecord& candidate : library::projectXArticles(m_workspace, m_link.projectID()))
        add(candidate.title(), candidate.id());
    m_menu->setValue(article ? article->title() : QStringLiteral("None"));
    m_open->setVisible(article.has_value());
    // Open and Create never show together, and Create also needs the post's consent through
    // offersCreate.
    m_create->setVisible(!article && m_link.offersCreate());
}

} // namespace quillmere::editors
