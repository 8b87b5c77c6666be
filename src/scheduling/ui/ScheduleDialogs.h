#pragma once
// The questions the schedule's cards ask before they act: a confirmation with Cancel and one
// accepting button, and the box that takes a published post's link. Both are window-modal, delete
// themselves once closed, and turn a failure of what they run into the workspace's error.

#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

namespace quillmere {

class Workspace;

namespace scheduling {

// Asks `title` with `text` under it; `accepted` runs once the `accept` button closed the box. The
// other button, `keep`, leaves everything as it is and is the one Return and Escape press. The
// box is named `name`, its accepting button `name` + ".confirm", the other `name` + ".keep".
QMessageBox* askToConfirm(QWidget* parent, Workspace& workspace, const QString& name, const QString& title,
                          const QString& text, const QString& accept, std::function<void()> accepted,
                          const QString& keep = QStringLiteral("Cancel"));

// Asks for the link of a draft the writer posted by hand, and saves it on the draft.
QDialog* askForPostLink(QWidget* parent, Workspace& workspace, const WorkspaceRecord& draft);

} // namespace scheduling
} // namespace quillmere
