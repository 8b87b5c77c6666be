/*
 * Builds each box, connects its buttons and opens it without blocking, so both functions return
 * before the writer has answered and the outcome runs later from a signal. The work that can throw
 * is called inside a try block in the slot, since Qt does not support exceptions leaving a slot.
 * The returned pointer is good just while the box is open, and the workspace, held by reference,
 * must outlive it.
 */
#include "scheduling/ui/ScheduleDialogs.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/theme/StudioTextStyles.h"
#include "publishing/WorkspacePublications.h"
#include "views/PostPreviewParts.h"
#include "workspace/Workspace.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::scheduling {

QMessageBox* askToConfirm(QWidget* parent, Workspace& workspace, const QString& name, const QString& title,
                          const QString& text, const QString& accept, std::function<void()> accepted,
                          const QString& keep)
{
    // The question leads in the box itself: a window title is not shown everywhere.
    auto* box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(name);
    // Without this Qt guesses the format, and a title holding something like markup would be
    // rendered instead of shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    QPushButton* button = box->addButton(accept, QMessageBox::AcceptRole);
    button->setObjectName(name + QStringLiteral(".confirm"));
    QPushButton* keeping = box->addButton(keep, QMessageBox::RejectRole);
    keeping->setObjectName(name + QStringLiteral(".keep"));
    box->setDefaultButton(keeping);
    // Closing the box from its window frame counts as this button too, so clickedButton() is then
    // `keeping` and nothing runs.
    box->setEscapeButton(keeping);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // `parent` is the context of the connection, so it must not be null, and an answer after its
    // destruction runs nothing. The box is still alive here, because WA_DeleteOnClose deletes it
    // later, from the event loop.
    QObject::connect(box, &QMessageBox::finished, parent, [&workspace, box, button, accepted = std::move(accepted)] {
        // The number finished() carries says nothing reliable about buttons added by hand, so the
        // pressed button itself is compared.
        if (box->clickedButton() != button)
            return;
        try {
            accepted();
        } catch (const std::exception& error) {
            workspace.setError(errorDescription(error));
        }
    });
    box->open();
    return box;
}

QDialog* askForPostLink(QWidget* parent, Workspace& workspace, const WorkspaceRecord& draft)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("schedule.postLink"));
    dialog->setWindowTitle(QStringLiteral("Add the published post link"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(library::plainLabel(QStringLiteral("Add the published post link"),
                                          studioTextFont(StudioTextStyle::headline, QFont::DemiBold)));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("schedule.postLink.field"));
    field->setPlaceholderText(QStringLiteral("HTTPS post link"));
    field->setAccessibleName(QStringLiteral("HTTPS post link"));
    column->addWidget(field);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new StudioButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("schedule.postLink.cancel"));
    auto* save = new StudioButton(QStringLiteral("Save link"));
    save->setObjectName(QStringLiteral("schedule.postLink.save"));
    // Return in the link field presses this button.
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The draft is captured as a copy: the caller's record may be gone by the time the writer
    // presses Save.
    QObject::connect(save, &QPushButton::clicked, dialog, [&workspace, dialog, field, draft] {
        try {
            publishing::savePublishedPostLink(workspace, draft, field->text());
        } catch (const std::exception& error) {
            workspace.setError(errorDescription(error));
        }
        // Runs after a failed save as well, so the box closes either way and the workspace's error
        // is what remains to tell of it.
        dialog->accept();
    });
    dialog->open();
    field->setFocus();
    return dialog;
}

} // namespace quillmere::scheduling
