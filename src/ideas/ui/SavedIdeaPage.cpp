/*
 * Builds the page once with empty labels, then fills them in updateNow, which runs at the end of
 * construction and again after record changes. A burst of change signals is folded into one queued
 * refresh by scheduleUpdate and the m_updateQueued flag. The buttons don't rely on what the labels
 * last showed: each step that needs the idea calls current() at the moment of the click and hands
 * that record on. Whether the steps under the edit button can be seen depends on the idea's status
 * at the last refresh.
 */
#include "ideas/ui/SavedIdeaPage.h"

#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "pages/StudioEditorPage.h"
#include "ideas/ui/IdeaDrafts.h"
#include "ideas/ui/IdeaImagePreview.h"
#include "ideas/ui/IdeaPageSupport.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace quillmere::ideas {

// The idea from the route is kept for two uses: to find the live record, and to stand in for it
// once that is gone.
SavedIdeaPage::SavedIdeaPage(const SavedIdeaRoute& route, Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_idea(route.idea)
{
    setObjectName(QStringLiteral("savedIdea"));
    m_done = new StudioButton(QStringLiteral("Done"));
    // Escape closes the route through the window, as this button does.
    m_done->setObjectName(QStringLiteral("route.close"));
    connect(m_done, &QPushButton::clicked, this, [this] { m_navigator.closeRoute(); });

    auto* content = new QWidget;
    content->setMaximumWidth(760);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    m_title = studioSelectableLabel(QString(), QuillmereTypography::titleFont(32));
    m_title->setObjectName(QStringLiteral("savedIdea.title"));
    m_title->setProperty("accessibleRole", int(QAccessible::Heading));
    column->addWidget(m_title);
    m_text = studioSelectableLabel(QString(), font());
    m_text->setObjectName(QStringLiteral("savedIdea.text"));
    column->addWidget(m_text);
    m_preview = new IdeaImagePreview(420);
    column->addWidget(m_preview, 0, Qt::AlignLeading);
    auto* edit = new StudioButton(QStringLiteral("Edit idea"), QStringLiteral("pencil"));
    edit->setObjectName(QStringLiteral("savedIdea.edit"));
    connect(edit, &QPushButton::clicked, this, [this] {
        // The record is read into a local value first, so it stays valid through the call even if
        // opening it replaces this page.
        const WorkspaceRecord idea = current();
        m_navigator.open(idea);
    });
    column->addWidget(edit, 0, Qt::AlignLeading);

    // The image, draft and media buttons share one parent widget, so updateNow can hide them with
    // a single call. The edit button stays outside it and remains in view for an idea of any
    // status.
    m_openActions = new QWidget;
    auto* actions = new QVBoxLayout(m_openActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_image = new StudioButton(QStringLiteral("Add image\u2026"), QStringLiteral("photo"));
    m_image->setObjectName(QStringLiteral("savedIdea.image"));
    connect(m_image, &QPushButton::clicked, this,
            [this] { m_navigator.showRoute(IdeaActionRoute{current(), IdeaAction::image}); });
    actions->addWidget(m_image, 0, Qt::AlignLeading);
    auto* draft = new StudioButton(QStringLiteral("Draft from post idea"), QStringLiteral("square.and.pencil"));
    draft->setObjectName(QStringLiteral("savedIdea.draft"));
    applyPrimaryActionStyle(*draft);
    connect(draft, &QPushButton::clicked, this,
            [this] { m_navigator.showRoute(IdeaActionRoute{current(), IdeaAction::draft}); });
    actions->addWidget(draft, 0, Qt::AlignLeading);
    m_media = new StudioButton(QStringLiteral("Create media draft"), QStringLiteral("photo.on.rectangle"));
    m_media->setObjectName(QStringLiteral("savedIdea.media"));
    // QPushButton::setMenu takes no ownership, so the button is made the menu's parent and deletes
    // it.
    auto* menu = new QMenu(m_media);
    connect(menu->addAction(QStringLiteral("TikTok video")), &QAction::triggered, this,
            [this] { createMediaDraft(m_navigator, rawValue(SocialPlatform::tiktok), current()); });
    connect(menu->addAction(QStringLiteral("Instagram post")), &QAction::triggered, this,
            [this] { createMediaDraft(m_navigator, rawValue(SocialPlatform::instagram), current()); });
    m_media->setMenu(menu);
    actions->addWidget(m_media, 0, Qt::AlignLeading);
    column->addWidget(m_openActions);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioEditorPage(QStringLiteral("Post idea"), m_done, StudioPage::scrolling(content)));
    connect(&m_navigator.workspace(), &Workspace::recordsChanged, this, &SavedIdeaPage::scheduleUpdate);
    // This call is direct, not queued, so the labels are filled before the page is first shown. It
    // has to come last because it touches widgets made throughout the constructor.
    updateNow();
}

void SavedIdeaPage::registerIn(PageRegistry& registry)
{
    registry.addEditor<SavedIdeaRoute>([](const SavedIdeaRoute& route, Navigator& navigator) -> QWidget* {
        return new SavedIdeaPage(route, navigator);
    });
}

WorkspaceRecord SavedIdeaPage::current() const
{
    return currentIdea(m_navigator.workspace(), m_idea);
}

void SavedIdeaPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts on the page, unless the writer's focus already stands somewhere in sight.
    if (!QApplication::focusWidget() || !QApplication::focusWidget()->isVisible())
        m_done->setFocus(Qt::OtherFocusReason);
}

void SavedIdeaPage::scheduleUpdate()
{
    // A refresh already waiting will read the newest state when it runs, so three signals in a row
    // still lead to one updateNow.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    // The call waits for the event loop and is bound to this page, so Qt drops it if the page is
    // destroyed first.
    QMetaObject::invokeMethod(this, &SavedIdeaPage::updateNow, Qt::QueuedConnection);
}

void SavedIdeaPage::updateNow()
{
    // Cleared before anything is read, so a change signalled during the refresh queues another one
    // and isn't lost.
    m_updateQueued = false;
    const WorkspaceRecord idea = current();
    m_title->setText(idea.title());
    m_title->setAccessibleName(idea.title());
    m_text->setText(idea[RecordField::text]);
    const std::optional<QString> image = ideaImagePath(m_navigator.workspace(), idea);
    // The preview and the button label use the same result, so they can't disagree about whether
    // the idea has an image.
    m_preview->setPath(image);
    m_image->setText(image ? QStringLiteral("Edit image\u2026") : QStringLiteral("Add image\u2026"));
    // Only the exact status "draft" shows these steps; any other value hides all three.
    m_openActions->setVisible(idea[RecordField::status] == QLatin1String("draft"));
}

} // namespace quillmere::ideas
