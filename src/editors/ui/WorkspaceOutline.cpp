/*
 * Wraps a plan editor in a scrolling page and ties it to one stored record. Edits go out through
 * the save callback to savePlan(), while changes to the workspace's records come back through
 * followStoredPlan(), which hands the stored plan to the editor. The record passed in is kept as a
 * copy and is not refreshed, so it still holds the plan and previous plan the page was opened
 * with. Leaving is left to the host, which listens for closed().
 */
#include "editors/ui/WorkspaceOutline.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "editors/ui/ContentPlanEditor.h"
#include "records/PlanOperations.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::editors {

WorkspaceOutline::WorkspaceOutline(Workspace& workspace, RecoveryCopies* copies, const WorkspaceRecord& record,
                                   std::shared_ptr<providers::OnDeviceModel> model, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_record(record)
    , m_editor(new ContentPlanEditor(
          copies, PlanEditorInputs{.markdown = record[RecordField::planMarkdown],
                                   .reference = record.referenceID().value_or(record.id()),
                                   .context = record.title(),
                                   .recoveryID = recoveryID(workspace, record.id()),
                                   .save = [&workspace, id = record.id()](const QString& markdown, const QString& base) {
                                       // The id is captured by value, so saving does not depend on
                                       // the page's record copy; an exception from savePlan()
                                       // passes on to the editor.
                                       savePlan(workspace, id, markdown, base);
                                   },
                                   .model = std::move(model)}))
{
    setObjectName(QStringLiteral("outline.page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new StudioScrollView(Qt::Vertical);
    outer->addWidget(scroll);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* back = new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left"));
    back->setObjectName(QStringLiteral("outline.back"));
    layout->addWidget(back, 0, Qt::AlignLeft);
    auto* title = new QLabel(QStringLiteral("Outline"));
    title->setFont(QuillmereTypography::titleFont(22, QFont::DemiBold));
    layout->addWidget(title);
    layout->addWidget(m_editor);
    // The button exists only when the record holds a previous plan as text; otherwise m_restore
    // stays null.
    if (record.fields.value(previousPlanMarkdown).isString()) {
        m_restore = new StudioButton(QStringLiteral("Restore previous plan"), QStringLiteral("arrow.uturn.backward"));
        m_restore->setObjectName(QStringLiteral("outline.restore"));
        layout->addWidget(m_restore, 0, Qt::AlignLeft);
        connect(m_restore, &QAbstractButton::clicked, this, &WorkspaceOutline::restorePrevious);
    }
    layout->addStretch(1);
    scroll->setContent(column);

    connect(back, &QAbstractButton::clicked, this, &WorkspaceOutline::closed);
    connect(m_editor, &ContentPlanEditor::closed, this, &WorkspaceOutline::closed);
    // A plan stored meanwhile by another window, the agent server or the phone shows at once.
    connect(&workspace, &Workspace::recordsChanged, this, &WorkspaceOutline::followStoredPlan);
    // The record handed in may be older than the stored one, so the editor catches up once without
    // waiting for a signal.
    followStoredPlan();
}

void WorkspaceOutline::followStoredPlan()
{
    // A record that is no longer listed leaves the editor's text as it is.
    if (const std::optional<WorkspaceRecord> stored = listedRecordWithID(m_workspace, m_record.id()))
        m_editor->setMarkdown((*stored)[RecordField::planMarkdown]);
}

QString WorkspaceOutline::recoveryID(const Workspace& workspace, const QString& itemID)
{
    // With the folder "/w" and the item "7" this gives "/w.7". An empty item gives the prefix
    // "/w.", which the recovery handler for plans strips to get the document's id back, so both
    // must keep the same form.
    return workspace.directory().value_or(QStringLiteral("workspace")) + u'.' + itemID;
}

bool WorkspaceOutline::holdsUnsaved() const { return m_editor->holdsUnsaved(); }

void WorkspaceOutline::restorePrevious()
{
    try {
        // The plan the page was opened with goes in as the base, the same argument the editor's
        // save fills.
        savePlan(m_workspace, m_record.id(), m_record[previousPlanMarkdown], m_record[RecordField::planMarkdown]);
    } catch (const std::exception& error) {
        // On failure the workspace shows the error and the page stays open, since closed() is not
        // emitted.
        m_workspace.setError(errorDescription(error));
        return;
    }
    Q_EMIT closed();
}

} // namespace quillmere::editors
