#include "editors/ui/DraftArticlePicker.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "editors/DraftStudioState.h"
#include "editors/ui/DraftFieldText.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace quillmere::editors {

namespace {

const QString articleKey = QStringLiteral("xArticleID");

} // namespace

DraftArticlePicker::DraftArticlePicker(DraftStudioState& state, DraftPublishingHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_hooks(std::move(hooks))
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

    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<WorkspaceRecord> article = linked())
            openAttachedArticle(m_state, m_hooks, *article);
    });
    connect(m_create, &QAbstractButton::clicked, this, [this] { createLinkedArticle(m_state, m_hooks); });
    connect(&m_state, &DraftStudioState::draftChanged, this, &DraftArticlePicker::refresh);
    connect(&m_state.workspace(), &Workspace::recordsChanged, this, &DraftArticlePicker::refresh);
    refresh();
}

std::optional<WorkspaceRecord> DraftArticlePicker::linked() const
{
    const QString id = m_state.value(articleKey);
    if (id.isEmpty())
        return std::nullopt;
    for (const WorkspaceRecord& article : linkableArticles(m_state)) {
        if (article.id() == id)
            return article;
    }
    return std::nullopt;
}

void DraftArticlePicker::refresh()
{
    const std::optional<WorkspaceRecord> article = linked();
    QMenu* menu = m_menu->choices();
    menu->clear();
    const QString current = m_state.value(articleKey);
    auto add = [this, menu, &current](const QString& title, const QString& id) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(id == current);
        connect(action, &QAction::triggered, this, [this, id] { m_state.setValue(articleKey, id); });
    };
    add(QStringLiteral("None"), QString());
    for (const WorkspaceRecord& candidate : linkableArticles(m_state))
        add(candidate.title(), candidate.id());
    m_menu->setValue(article ? article->title() : QStringLiteral("None"));
    m_open->setVisible(article.has_value());
    m_create->setVisible(!article && offersLinkedArticle(m_state));
}

} // namespace quillmere::editors
