// The window's answers to the Navigator: moving between pages, opening records and routes through
// what the features registered, and the unsaved-changes question that guards every move.
#include "app/ui/WorkspaceWindow.h"

#include "app/AppServices.h"
#include "app/ui/ProjectListView.h"
#include "app/ui/WindowSidebar.h"
#include "publishing/PublicationRoutes.h"
#include "records/SchedulingStatus.h"
#include "scheduling/ScheduleRoutes.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QStackedWidget>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillmere {

// --- the navigator's primitives ---------------------------------------------------------------------

void WorkspaceWindow::navigate(std::function<void()> action)
{
    auto go = [this, action = std::move(action)] {
        const QScopedValueRollback moving(m_moving, m_moving + 1);
        leave();
        if (action)
            action();
        refresh();
    };
    for (const auto& state : m_states.all()) {
        const std::optional<bool> mayLeave = state->mayLeave();
        if (!mayLeave)
            continue;
        if (!*mayLeave) {
            refresh();
            return;
        }
        m_dirty = false;
        break;
    }
    // A page that saved its own words speaks only for them: other editors in it (a plan beside
    // the document) may still hold unsaved writing.
    if (dirty()) {
        m_pendingNavigation = std::move(go);
        askAboutUnsavedChanges();
        return;
    }
    go();
}

void WorkspaceWindow::open(const WorkspaceRecord& record)
{
    const QScopedValueRollback moving(m_moving, m_moving + 1);
    m_registry.open(record, *this);
    refresh();
}

void WorkspaceWindow::showRoute(const Route& route)
{
    const QScopedValueRollback moving(m_moving, m_moving + 1);
    if (const auto* page = route.as<PageRoute>()) {
        setPage(page->page);
        refresh();
    } else if (m_registry.handle(route, *this)) {
        refresh();
    } else {
        setRoute(route);
    }
}

void WorkspaceWindow::closeRoute()
{
    if (m_route) {
        setRoute(std::nullopt);
    } else if (m_showsOnDeviceAssistant) {
        m_showsOnDeviceAssistant = false;
        refresh();
    }
}

void WorkspaceWindow::markDirty(bool dirty)
{
    m_dirty = dirty;
    updateSupportReminder();
}

bool WorkspaceWindow::dirty() const { return m_dirty || m_services.recoveryCopies().holdsUnsaved(); }

// --- moving -----------------------------------------------------------------------------------------

void WorkspaceWindow::setPage(WorkspacePage page)
{
    if (m_page != page)
        restoreWindow();
    m_page = page;
}

void WorkspaceWindow::restoreWindow()
{
    const QScopedValueRollback moving(m_moving, m_moving + 1);
    for (const auto& state : m_states.all())
        state->restoreWindow();
}

void WorkspaceWindow::pageStateChanged()
{
    if (m_moving == 0)
        refresh();
}

void WorkspaceWindow::pressPage(WorkspacePage page)
{
    if (page == selectedPage() && !pageLayer() && !m_showsOnDeviceAssistant) {
        refresh(); // keeps the row's selected look
        return;
    }
    navigate([this, route = m_registry.press(page)] { showRoute(route); });
}

void WorkspaceWindow::leave()
{
    m_showsOnDeviceAssistant = false;
    for (const auto& state : m_states.all())
        state->leave();
}

void WorkspaceWindow::askAboutUnsavedChanges()
{
    if (m_guardDialog)
        return;
    auto* dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"),
                                   QStringLiteral("Keep your latest changes?"), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("unsavedChanges"));
    dialog->setTextFormat(Qt::PlainText);
    const QString subject = m_services.recoveryCopies().unsavedSubject().value_or(QStringLiteral("This draft"));
    dialog->setInformativeText(QStringLiteral("%1 has unsaved changes.").arg(subject));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* discard = dialog->addButton(QStringLiteral("Discard changes"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("unsavedChanges.discard"));
    QPushButton* keep = dialog->addButton(QStringLiteral("Keep editing"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("unsavedChanges.keep"));
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(keep);
    // The dialog reports the pressed button before or after it closes; the held navigation is
    // decided here, once, from the button that was pressed.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, discard] {
        // Deleted later: a move made before then asks again instead of waiting on this closed prompt.
        m_guardDialog = nullptr;
        auto held = std::move(m_pendingNavigation);
        m_pendingNavigation = nullptr;
        if (dialog->clickedButton() == discard) {
            m_dirty = false;
            // The words the writer gave up are not offered back later.
            m_services.recoveryCopies().discardAll();
            if (held)
                held();
        }
        refresh();
    });
    m_guardDialog = dialog;
    dialog->open();
    updateSupportReminder();
}

void WorkspaceWindow::setRoute(std::optional<Route> route)
{
    const bool wasOpen = m_route.has_value();
    if (!wasOpen && route && isAncestorOf(QApplication::focusWidget()))
        m_routeOpener = QApplication::focusWidget();
    m_route = std::move(route);
    while (QLayoutItem* item = m_routeLayout->takeAt(0)) {
        // Hidden first: the keyboard focus and what a screen reader was told about the page leave
        // it while it is whole, not from inside its destructor, where a focus moving out of a
        // half-destroyed page announced it again and left the accessibility cache holding it.
        // The page's own work still running (a send page closing after its send) then finds it
        // hidden and touches no focus.
        if (QWidget* page = item->widget()) {
            page->hide();
            page->deleteLater();
        }
        delete item;
    }
    m_routeOwnsEscape = false;
    if (m_route) {
        if (QWidget* page = m_registry.createEditor(*m_route, *this)) {
            m_routeLayout->addWidget(page);
            // A route page with an Escape of its own (a document saves, or says why it can't, before
            // it goes) keeps it: two live Escape shortcuts would leave the key doing nothing at all.
            for (const QShortcut* shortcut : page->findChildren<QShortcut*>())
                m_routeOwnsEscape = m_routeOwnsEscape || shortcut->key() == QKeySequence(Qt::Key_Escape);
        }
    }
    refresh();
    // The focus goes back to what opened the route, rather than wherever the closed route left it.
    if (wasOpen && !m_route) {
        if (m_routeOpener && m_routeOpener->isVisible() && m_routeOpener->isEnabled())
            m_routeOpener->setFocus(Qt::OtherFocusReason);
        else
            focusFirstControlOfPage();
        m_routeOpener.clear();
    }
    // A reminder that arrived while a route was open is shown once it closes, after whatever the
    // route's closing callback goes on to change.
    if (wasOpen && !m_route)
        QMetaObject::invokeMethod(this, &WorkspaceWindow::openScheduleReminder, Qt::QueuedConnection);
}

void WorkspaceWindow::focusFirstControlOfPage()
{
    // What opened the route is gone (a posted draft offers other actions): the keys stay on the
    // page the writer is back on, at its first control, rather than at the window's toolbar.
    QWidget* page = m_pages->currentWidget();
    if (!page || !page->isVisible())
        return;
    for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
        if (!page->isAncestorOf(next))
            continue;
        if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// --- the window's own commands ----------------------------------------------------------------------

void WorkspaceWindow::newDraft(bool reply)
{
    if (!m_workspace.project()) {
        openNewRecord(*this, RecordKind::project);
        return;
    }
    WorkspaceRecord record = WorkspaceRecord::newRecord(RecordKind::draft, m_workspace.projectID(), m_workspace.now());
    if (reply)
        record.setText(RecordField::format, rawValue(PostFormat::reply));
    open(record);
}

void WorkspaceWindow::openQuickX()
{
    if (!m_workspace.project()) {
        openNewRecord(*this, RecordKind::project);
        return;
    }
    showRoute(publishing::QuickXRoute{});
}

void WorkspaceWindow::openScheduleReminder()
{
    if (m_route)
        return;
    const auto id = m_services.schedulingStatus().scheduleReminderDraftID();
    if (!id)
        return;
    const QString draftID = *id;
    m_services.schedulingStatus().setScheduleReminderDraftID(std::nullopt);
    navigate([this, draftID] { showRoute(scheduling::ScheduleRoute{.focusDraftID = draftID}); });
}

void WorkspaceWindow::viewPostResult(const QString& draftID)
{
    navigate([this, draftID] {
        // The schedule is a page: an editor route open over the content would hide it.
        closeRoute();
        m_banners->clearPostResult();
        showRoute(scheduling::ScheduleRoute{.focusDraftID = draftID});
    });
}

void WorkspaceWindow::viewIdeaDraft(const QString& draftID)
{
    if (const std::optional<WorkspaceRecord> found = listedRecordWithID(m_workspace, draftID))
        navigate([this, found = *found] { open(found); });
}

void WorkspaceWindow::beginProjectDrag(const QString& projectID)
{
    m_sidebar->projectList()->beginDrag(projectID);
}

void WorkspaceWindow::projectDragEntered(const QString& targetID)
{
    m_sidebar->projectList()->dragReached(targetID);
}

void WorkspaceWindow::projectDropped()
{
    m_sidebar->projectList()->endDrag();
}

} // namespace quillmere
