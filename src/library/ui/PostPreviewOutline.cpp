#include "library/ui/PostPreviewOutline.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "editors/PlanOperations.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmere::library {

namespace {
const QString previousKey = QStringLiteral("previousPlanMarkdown");
} // namespace

PostPreviewOutline::PostPreviewOutline(Workspace& workspace, const WorkspaceRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_record(record)
    , m_back(new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left")))
    , m_editor(new QPlainTextEdit)
    , m_save(new StudioButton(QStringLiteral("Save outline")))
    , m_restore(new StudioButton(QStringLiteral("Restore previous plan"), QStringLiteral("arrow.uturn.backward")))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    layout->addWidget(plainLabel(QStringLiteral("Outline"), QuillmereTypography::titleFont(24)));
    m_editor->setAccessibleName(QStringLiteral("Outline"));
    m_editor->setFont(QuillmereTypography::monospacedFont(13));
    m_editor->setPlainText(record[RecordField::planMarkdown]);
    studioInput(m_editor);
    layout->addWidget(m_editor, 1);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_save);
    actions->addWidget(m_restore);
    actions->addStretch(1);
    layout->addLayout(actions);
    m_save->setProminent(true);
    m_restore->setVisible(record.fields.value(previousKey).isString());
    connect(m_back, &QAbstractButton::clicked, this, &PostPreviewOutline::closed);
    connect(m_save, &QAbstractButton::clicked, this, &PostPreviewOutline::save);
    connect(m_restore, &QAbstractButton::clicked, this, &PostPreviewOutline::restorePrevious);
}

WorkspaceRecord PostPreviewOutline::current() const
{
    const WorkspaceRecord* stored = lookup::find(m_workspace.records(), m_record.kind, m_record.id());
    return stored ? *stored : m_record;
}

void PostPreviewOutline::save()
{
    // Stored only over the plan this outline was opened on (or last saved): a plan changed
    // meanwhile elsewhere is not overwritten.
    try {
        m_record = editors::savePlan(m_workspace, m_record.id(), m_editor->toPlainText(), m_record[RecordField::planMarkdown]);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void PostPreviewOutline::restorePrevious()
{
    // The earlier plan of the item as stored now takes the place of its plan as stored now.
    m_record = current();
    m_editor->setPlainText(m_record[previousKey]);
    save();
}

} // namespace quillmere::library
