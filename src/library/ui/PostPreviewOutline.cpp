#include "library/ui/PostPreviewOutline.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "platform/preferences/RecoveryCopies.h"
#include "records/PlanEditorState.h"
#include "records/PlanOperations.h"
#include "views/PostPreviewParts.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmere::library {

namespace {
const QString previousKey = QStringLiteral("previousPlanMarkdown");
} // namespace

PostPreviewOutline::PostPreviewOutline(Workspace& workspace, const WorkspaceRecord& record, RecoveryCopies* copies,
                                       QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_record(record)
    , m_base(record[RecordField::planMarkdown])
    , m_back(new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left")))
    , m_editor(new QPlainTextEdit)
    , m_save(new StudioButton(QStringLiteral("Save outline")))
    , m_restore(new StudioButton(QStringLiteral("Restore previous plan"), QStringLiteral("arrow.uturn.backward")))
    , m_keeper(new RecoveryKeeper(
          copies, QString::fromLatin1(editors::PlanEditorState::recoveryEditor), record.id(),
          [this]() -> std::optional<QJsonObject> {
              const QString text = m_editor->toPlainText();
              if (text == m_base)
                  return std::nullopt;
              return QJsonObject{{QStringLiteral("draft"), text}, {QStringLiteral("base"), m_base}};
          },
          this, QStringLiteral("This plan")))
{
    // The copy the writer chose to restore, or else one kept from an earlier visit, in the plan
    // editor's terms.
    QString text = m_base;
    std::optional<QJsonObject> kept = m_keeper->takeRestore();
    if (!kept && copies) {
        if (const std::optional<RecoveryCopy> found =
                copies->find(QString::fromLatin1(editors::PlanEditorState::recoveryEditor), record.id()))
            kept = found->content;
    }
    if (kept) {
        m_base = kept->value(QStringLiteral("base")).toString(m_base);
        text = kept->value(QStringLiteral("draft")).toString(text);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    layout->addWidget(plainLabel(QStringLiteral("Outline"), QuillmereTypography::titleFont(24)));
    m_editor->setAccessibleName(QStringLiteral("Outline"));
    m_editor->setFont(QuillmereTypography::monospacedFont(13));
    m_editor->setObjectName(QStringLiteral("postOutline.plan"));
    m_editor->setPlainText(text);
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
    connect(m_editor, &QPlainTextEdit::textChanged, m_keeper, &RecoveryKeeper::edited);
}

PostPreviewOutline::~PostPreviewOutline()
{
    // Words typed in the last moments before the outline went are on disk before it is.
    if (m_keeper->isPending())
        m_keeper->keepNow();
}

WorkspaceRecord PostPreviewOutline::current() const
{
    return listedRecordOf(m_workspace, m_record.kind, m_record.id()).value_or(m_record);
}

void PostPreviewOutline::save()
{
    // Stored only over the plan this outline was opened on (or last saved): a plan changed
    // meanwhile elsewhere is not overwritten.
    try {
        m_record = editors::savePlan(m_workspace, m_record.id(), m_editor->toPlainText(), m_base);
    } catch (const std::exception& error) {
        // The words stay, and so does their copy.
        m_workspace.setError(errorDescription(error));
        return;
    }
    m_base = m_record[RecordField::planMarkdown];
    m_keeper->stored();
}

void PostPreviewOutline::restorePrevious()
{
    // The earlier plan of the item as stored now takes the place of its plan as stored now.
    m_record = current();
    m_base = m_record[RecordField::planMarkdown];
    m_editor->setPlainText(m_record[previousKey]);
    save();
}

} // namespace quillmere::library
