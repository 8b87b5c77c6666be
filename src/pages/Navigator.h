#pragma once
// How a page reaches the window that hosts it: the guarded change of place, opening records and
// editor routes, and the callbacks editors and pages answer through. The window implements it; a
// page holds only this interface, never the window.

#include "pages/WorkspacePage.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

class AppServices;
class Workspace;

// A full-page editor covering the content area. The editor pages belong to their features; the
// route carries what they are given and the callbacks they answer through.
struct EditorRoute {
    enum class Kind { record, savedIdea, ideaAction, scheduledRevision, scheduleTime, publication, newsletterSend, quickX };
    Kind kind = Kind::quickX;
    WorkspaceRecord record;
    // ideaAction: "draft", "feedback" or "image".
    QString ideaAction;
    // publication: the posting time; none posts now.
    std::optional<QDateTime> scheduleAt;
    // publication: started from the quick X post.
    bool quickX = false;
    // newsletterSend: schedule rather than send.
    bool scheduling = false;
    std::function<void(const WorkspaceRecord&)> completed;
    std::function<void()> scheduled;
};

QString routeTitle(EditorRoute::Kind kind);

class Navigator {
public:
    virtual ~Navigator() = default;

    virtual Workspace& workspace() const = 0;
    // The program's shared services (status objects, preferences, replaceable work).
    virtual AppServices& services() const = 0;
    // The guarded way to change place: unsaved changes are saved or asked about first.
    virtual void navigate(std::function<void()> action = {}) = 0;
    // Shows a record where it belongs (unguarded; callers wrap it in navigate when needed).
    virtual void open(const WorkspaceRecord& record) = 0;
    // Covers the content with an editor route, or closes the one shown.
    virtual void showEditor(std::optional<EditorRoute> route) = 0;
    virtual void closeRoute() = 0;
    // Closes the on-device assistant's panel and shows the page under it.
    virtual void closeAssistant() = 0;
    // A reply draft for a mention from the replies inbox, made in the selected project and opened.
    virtual void draftReply(const WorkspaceRecord& mention) = 0;
    // A newsletter developed from an idea, opened in the document editor.
    virtual void draftNewsletter(const WorkspaceRecord& idea) = 0;
    // Edits a post in place in the drafts browser, or opens any other record.
    virtual void editPost(const WorkspaceRecord& record) = 0;
    // Opens the X article linked to a post.
    virtual void openXPostArticle(const WorkspaceRecord& article, const WorkspaceRecord& post) = 0;
    // Closes the document editor and returns to the page it was opened from.
    virtual void backFromNewsletter() = 0;
    // The record editor of a record route saved its record.
    virtual void recordSaved(const WorkspaceRecord& record) = 0;
    // An idea action made these records.
    virtual void ideaActionCompleted(const QList<WorkspaceRecord>& records) = 0;
    // The quick X post page asks to review its text.
    virtual void reviewQuickX(const QString& text) = 0;
    // A new media draft of one platform for an idea, opened in the studio.
    virtual void createMediaDraft(const QString& platform, const WorkspaceRecord& idea) = 0;
    // Views that edit text report unsaved changes here.
    virtual void setStudioDirty(bool dirty) = 0;
    // The draft the studio page shows, when there is one.
    virtual const std::optional<WorkspaceRecord>& studioDraft() const = 0;
    // A draft saved for scheduling: the schedule page opens focused on it, nothing left unsaved.
    virtual void showSchedule(const WorkspaceRecord& draft) = 0;
    // The document editor's hook: saves and answers whether leaving may go on.
    virtual void setSaveNewsletterBeforeLeaving(std::function<bool()> hook) = 0;
    virtual void setPreviewExpanded(bool expanded) = 0;
    // Shows the schedule page focused on a draft, without settling an open edit first.
    virtual void focusSchedule(const QString& draftID) { Q_UNUSED(draftID); }

    // What the drafts browser reads of the window: the full-window preview, the library search
    // requests counted so far, the post open in the inline editor and the document just left.
    virtual bool previewExpanded() const { return false; }
    virtual int librarySearchRequest() const { return 0; }
    virtual const std::optional<WorkspaceRecord>& postBeingEdited() const { return noRecord(); }
    virtual const std::optional<QString>& returnedDocumentID() const { return noDocument(); }
    // Calls `changed` (for as long as `context` lives) after each change of the window's state.
    virtual void followWindowState(QObject* context, std::function<void()> changed)
    {
        Q_UNUSED(context);
        Q_UNUSED(changed);
    }

protected:
    static const std::optional<WorkspaceRecord>& noRecord()
    {
        static const std::optional<WorkspaceRecord> none;
        return none;
    }
    static const std::optional<QString>& noDocument()
    {
        static const std::optional<QString> none;
        return none;
    }
};

} // namespace quillmere
