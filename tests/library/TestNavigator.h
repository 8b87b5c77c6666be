#pragma once
// A window stand-in for the library pages: it runs each guarded change at once (or holds it, as
// the window does while an inline edit has unsaved changes), keeps the state the browser reads,
// and records what the pages asked of it.

#include "pages/Navigator.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <QObject>

namespace quillmere::test {

class TestNavigator final : public QObject, public Navigator {
    Q_OBJECT
public:
    explicit TestNavigator(Workspace& workspace)
        : m_workspace(workspace)
    {
    }

    Workspace& workspace() const override { return m_workspace; }
    AppServices& services() const override { return *m_services; }
    void navigate(std::function<void()> action = {}) override
    {
        if (holdNavigation) {
            pending = std::move(action);
            return;
        }
        ++navigations;
        if (action)
            action();
        Q_EMIT changed();
    }
    void open(const WorkspaceRecord& record) override { opened << record; }
    void showEditor(std::optional<EditorRoute> route) override { routes << route; }
    void closeRoute() override {}
    void closeAssistant() override {}
    void draftReply(const WorkspaceRecord&) override {}
    void draftNewsletter(const WorkspaceRecord&) override {}
    void editPost(const WorkspaceRecord& record) override { edited << record; }
    void openXPostArticle(const WorkspaceRecord& article, const WorkspaceRecord& post) override { articles.append({article, post}); }
    void backFromNewsletter() override {}
    void recordSaved(const WorkspaceRecord&) override {}
    void ideaActionCompleted(const QList<WorkspaceRecord>&) override {}
    void reviewQuickX(const QString&) override {}
    void createMediaDraft(const QString&, const WorkspaceRecord&) override {}
    void setStudioDirty(bool dirty) override { dirtyFlags << dirty; }
    void setSaveNewsletterBeforeLeaving(std::function<bool()>) override {}
    void setPreviewExpanded(bool value) override
    {
        expanded = value;
        Q_EMIT changed();
    }

    void focusSchedule(const QString& draftID) override { scheduled << draftID; }
    const std::optional<WorkspaceRecord>& studioDraft() const override { return m_studioDraft; }
    void showSchedule(const WorkspaceRecord& draft) override { scheduled << draft.id(); }

    bool previewExpanded() const override { return expanded; }
    int librarySearchRequest() const override { return searchRequest; }
    const std::optional<WorkspaceRecord>& postBeingEdited() const override { return beingEdited; }
    const std::optional<QString>& returnedDocumentID() const override { return returned; }
    void followWindowState(QObject* context, std::function<void()> callback) override
    {
        connect(this, &TestNavigator::changed, context, std::move(callback));
    }
    // Announces a change made to the fields below, as the window does after each change.
    void announce() { Q_EMIT changed(); }

    bool expanded = false;
    int navigations = 0;
    QList<bool> dirtyFlags;
    int searchRequest = 0;
    std::optional<WorkspaceRecord> beingEdited;
    std::optional<QString> returned;
    bool holdNavigation = false;
    std::function<void()> pending;
    QList<WorkspaceRecord> opened;
    QList<WorkspaceRecord> edited;
    QList<std::optional<EditorRoute>> routes;
    QList<QPair<WorkspaceRecord, WorkspaceRecord>> articles;
    QStringList scheduled;

Q_SIGNALS:
    void changed();

private:
    Workspace& m_workspace;
    std::unique_ptr<AppServices> m_services = fakeServices();
    std::optional<WorkspaceRecord> m_studioDraft;
};

} // namespace quillmere::test
