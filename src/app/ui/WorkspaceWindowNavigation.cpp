// The window's answers to the Navigator: moving between pages, opening records and routes,
// drafting from mentions and ideas, and the unsaved-changes question that guards every move.
#include "app/ui/WorkspaceWindow.h"

#include "app/AppServices.h"
#include "app/ui/ProjectListView.h"
#include "app/ui/WindowSidebar.h"
#include "audience/WorkspaceAudience.h"
#include "base/UnicodeText.h"
#include "model/ScheduleDate.h"
#include "scheduling/SchedulingStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

// --- operations -------------------------------------------------------------------------------------

void WorkspaceWindow::setPage(WorkspacePage page)
{
    if (m_page != page)
        m_previewExpanded = false;
    m_page = page;
}

void WorkspaceWindow::pressPage(WorkspacePage page)
{
    if (page == selectedPage() && !m_newsletterDraft && !m_showsOnDeviceAssistant) {
        refresh(); // keeps the row's selected look
        return;
    }
    navigate([this, page] {
        switch (page) {
        case WorkspacePage::schedule:
            m_scheduleTab = ScheduleSection::scheduled;
            setPage(WorkspacePage::schedule);
            break;
        case WorkspacePage::published:
            m_scheduleTab = ScheduleSection::history;
            setPage(WorkspacePage::schedule);
            break;
        case WorkspacePage::studio:
            if (m_studioDraft)
                setPage(WorkspacePage::studio);
            else
                navigate([this] { add(RecordKind::idea); });
            break;
        default:
            setPage(page);
            break;
        }
    });
}

void WorkspaceWindow::closeAssistant()
{
    m_showsOnDeviceAssistant = false;
    refresh();
}

void WorkspaceWindow::navigate(std::function<void()> action)
{
    auto go = [this, action = std::move(action)] {
        leave();
        if (action)
            action();
        refresh();
    };
    if (m_newsletterDraft && m_saveNewsletterBeforeLeaving) {
        if (!m_saveNewsletterBeforeLeaving()) {
            refresh();
            return;
        }
        m_studioDirty = false;
        go();
        return;
    }
    if (m_studioDirty) {
        m_pendingNavigation = std::move(go);
        askAboutUnsavedChanges();
        return;
    }
    go();
}

void WorkspaceWindow::leave()
{
    m_showsOnDeviceAssistant = false;
    m_postBeingEdited.reset();
    if (m_newsletterDraft) {
        m_newsletterDraft.reset();
        m_openingXPostID.reset();
        m_newsletterIdea.reset();
        m_newsletterBackPage.reset();
    }
}

void WorkspaceWindow::askAboutUnsavedChanges()
{
    if (m_guardDialog)
        return;
    auto* dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"),
                                   QStringLiteral("Keep your latest changes?"), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("unsavedChanges"));
    dialog->setInformativeText(QStringLiteral("This draft has unsaved changes."));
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
            m_studioDirty = false;
            if (held)
                held();
        }
        refresh();
    });
    m_guardDialog = dialog;
    dialog->open();
    updateSupportReminder();
}

void WorkspaceWindow::open(const WorkspaceRecord& record)
{
    if (record.isPublishedContent()) {
        // Published content shows on the schedule page's history tab.
        m_scheduleTab = ScheduleSection::history;
        setPage(WorkspacePage::schedule);
        refresh();
        return;
    }
    const QString kind = record.kind;
    const bool document = isLongFormKind(kind);
    if ((document || kind == RecordKind::draft) && record.projectID() != m_workspace.projectID()) {
        if (lookup::find(m_workspace.records(), RecordKind::project, record.projectID()))
            m_workspace.selectProject(record.projectID());
    }
    if (kind == RecordKind::draft) {
        m_studioDraft = record;
        setPage(WorkspacePage::studio);
    } else if (!document) {
        EditorRoute route;
        route.kind = EditorRoute::Kind::record;
        route.record = record;
        setEditor(std::move(route));
    } else {
        m_returnedDocumentID.reset();
        m_newsletterBackPage = m_page;
        m_newsletterDraft = record;
        m_previewExpanded = false;
        if (m_page != WorkspacePage::library)
            setPage(WorkspacePage::workspace);
    }
    refresh();
}

void WorkspaceWindow::add(const QString& kind)
{
    if (kind != RecordKind::project && m_workspace.project())
        open(WorkspaceRecord::newRecord(kind, m_workspace.projectID()));
    else
        open(WorkspaceRecord::newRecord(RecordKind::project, QString()));
}

void WorkspaceWindow::newDraft(bool reply)
{
    if (!m_workspace.project()) {
        add(RecordKind::project);
        return;
    }
    WorkspaceRecord record = WorkspaceRecord::newRecord(RecordKind::draft, m_workspace.projectID());
    if (reply)
        record.setText(RecordField::format, QStringLiteral("reply"));
    open(record);
}

void WorkspaceWindow::openQuickX()
{
    if (!m_workspace.project()) {
        add(RecordKind::project);
        return;
    }
    setEditor(EditorRoute{});
}

void WorkspaceWindow::openScheduleReminder()
{
    if (m_editor)
        return;
    const auto id = m_services.schedulingStatus().scheduleReminderDraftID();
    if (!id)
        return;
    const QString draftID = *id;
    m_services.schedulingStatus().setScheduleReminderDraftID(std::nullopt);
    navigate([this, draftID] {
        m_scheduleFocus = draftID;
        setPage(WorkspacePage::schedule);
    });
}

void WorkspaceWindow::setEditor(std::optional<EditorRoute> route)
{
    const bool wasOpen = m_editor.has_value();
    m_editor = std::move(route);
    while (QLayoutItem* item = m_routeLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (m_editor) {
        if (QWidget* page = m_registry.createRoute(*m_editor, *this))
            m_routeLayout->addWidget(page);
    }
    refresh();
    // A reminder that arrived while a route was open is shown once it closes, after whatever the
    // route's closing callback goes on to change.
    if (wasOpen && !m_editor)
        QMetaObject::invokeMethod(this, &WorkspaceWindow::openScheduleReminder, Qt::QueuedConnection);
}

void WorkspaceWindow::draftReply(const WorkspaceRecord& mention)
{
    // A selected id whose project is gone is no project: a draft stored there would show nowhere.
    if (!m_workspace.project()) {
        add(RecordKind::project);
        return;
    }
    try {
        const WorkspaceRecord draft = audience::makeReplyDraft(m_workspace, mention.id(), m_workspace.projectID());
        if (draft.projectID() != m_workspace.projectID())
            m_workspace.selectProject(draft.projectID());
        open(draft);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void WorkspaceWindow::draftNewsletter(const WorkspaceRecord& idea)
{
    WorkspaceRecord newsletter = WorkspaceRecord::newRecord(RecordKind::newsletter, idea.projectID());
    // The first 300 characters of the topic as a reader counts them, never cut inside one.
    newsletter.setText(RecordField::title, unicodeText::leadingCharacters(idea[RecordField::topic], 300));
    m_newsletterIdea = idea;
    open(newsletter);
}

void WorkspaceWindow::editPost(const WorkspaceRecord& record)
{
    if (m_postBeingEdited && m_postBeingEdited->id() == record.id())
        return;
    navigate([this, record] {
        if (record.kind == RecordKind::draft) {
            m_previewExpanded = false;
            m_postBeingEdited = record;
        } else {
            open(record);
        }
    });
}

void WorkspaceWindow::openXPostArticle(const WorkspaceRecord& article, const WorkspaceRecord& post)
{
    if (article.isPublishedContent()) {
        open(article);
        return;
    }
    const QString postID = post.id();
    navigate([this, article, postID] {
        open(article);
        m_openingXPostID = postID;
    });
}

void WorkspaceWindow::backFromNewsletter()
{
    const WorkspacePage target = m_newsletterBackPage.value_or(WorkspacePage::workspace);
    std::optional<QString> returned = m_openingXPostID;
    if (!returned && m_newsletterDraft)
        returned = m_newsletterDraft->id();
    std::optional<WorkspaceRecord> post;
    if (m_openingXPostID) {
        for (const WorkspaceRecord& draft : m_workspace.items(RecordKind::draft)) {
            if (draft.id() == *m_openingXPostID) {
                post = draft;
                break;
            }
        }
    }
    navigate([this, target, returned, post] {
        m_returnedDocumentID = returned;
        if (target == WorkspacePage::studio && post)
            m_studioDraft = post;
        setPage(target);
    });
}

void WorkspaceWindow::recordSaved(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::project) {
        closeRoute();
        m_workspace.selectProject(record.id());
        setPage(WorkspacePage::workspace);
        refresh();
    } else if (record.kind == RecordKind::idea) {
        EditorRoute route;
        route.kind = EditorRoute::Kind::savedIdea;
        route.record = record;
        setEditor(std::move(route));
    } else {
        closeRoute();
    }
}

void WorkspaceWindow::ideaActionCompleted(const QList<WorkspaceRecord>& records)
{
    if (records.isEmpty())
        return;
    const auto xDraft = std::find_if(records.begin(), records.end(), [](const WorkspaceRecord& r) {
        return r.kind == RecordKind::draft && r[RecordField::platform] == QLatin1String("x");
    });
    const WorkspaceRecord& chosen = xDraft != records.end() ? *xDraft : records.first();
    const qsizetype count = records.size();
    setIdeaDraftNotice(IdeaDraftNotice{QStringLiteral("Created %1 %2").arg(count).arg(count == 1 ? QStringLiteral("draft")
                                                                                               : QStringLiteral("drafts")),
                                       chosen.id()});
}

void WorkspaceWindow::reviewQuickX(const QString& text)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, m_workspace.projectID());
    draft.setText(RecordField::platform, QStringLiteral("x"));
    draft.setText(RecordField::format, QStringLiteral("post"));
    draft.setText(RecordField::content, text);
    EditorRoute route;
    route.kind = EditorRoute::Kind::publication;
    route.record = draft;
    route.quickX = true;
    route.completed = [](const WorkspaceRecord&) {};
    setEditor(std::move(route));
}

void WorkspaceWindow::createMediaDraft(const QString& platform, const WorkspaceRecord& idea)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, idea.projectID());
    draft.setText(RecordField::ideaId, idea.id());
    draft.setText(RecordField::platform, platform);
    draft.setText(RecordField::format, platform == QLatin1String("tiktok") ? QStringLiteral("video") : QStringLiteral("image"));
    closeRoute();
    open(draft);
}

void WorkspaceWindow::setIdeaDraftNotice(std::optional<IdeaDraftNotice> notice)
{
    m_banners->setIdeaDraftNotice(std::move(notice));
}

void WorkspaceWindow::viewPostResult(const QString& draftID)
{
    navigate([this, draftID] {
        m_banners->clearPostResult();
        m_scheduleFocus = draftID;
        setPage(WorkspacePage::schedule);
    });
}

void WorkspaceWindow::viewIdeaDraft(const QString& draftID)
{
    for (const WorkspaceRecord& record : m_workspace.records()) {
        if (record.id() == draftID) {
            const WorkspaceRecord found = record;
            navigate([this, found] { open(found); });
            break;
        }
    }
}

void WorkspaceWindow::showSchedule(const WorkspaceRecord& draft)
{
    m_studioDirty = false;
    m_scheduleFocus = draft.id();
    setPage(WorkspacePage::schedule);
    refresh();
}

void WorkspaceWindow::setStudioDirty(bool dirty)
{
    m_studioDirty = dirty;
    updateSupportReminder();
}

void WorkspaceWindow::setSaveNewsletterBeforeLeaving(std::function<bool()> hook)
{
    m_saveNewsletterBeforeLeaving = std::move(hook);
}

void WorkspaceWindow::setPreviewExpanded(bool expanded)
{
    m_previewExpanded = expanded;
    refresh();
}

void WorkspaceWindow::focusSchedule(const QString& draftID)
{
    m_scheduleFocus = draftID;
    setPage(WorkspacePage::schedule);
    refresh();
}

void WorkspaceWindow::followWindowState(QObject* context, std::function<void()> changed)
{
    connect(this, &WorkspaceWindow::stateRefreshed, context, std::move(changed));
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
