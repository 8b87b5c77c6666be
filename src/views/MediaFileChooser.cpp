/*
 * Asks for one media file, through a modal dialog or a picker set in its place. chooseMedia reads
 * the start folder from the workspace and writes a folder back only after a real choice.
 */
#include "views/MediaFileChooser.h"

#include "records/MediaFolder.h"
#include "workspace/Workspace.h"

#include <QFileDialog>

namespace quillmere::editors {

namespace {

// Made on first use and shared by the whole process; while it is empty, the dialog is used.
MediaFileChooser::Picker& picker()
{
    static MediaFileChooser::Picker instance;
    return instance;
}

} // namespace

void MediaFileChooser::setPicker(Picker replacement) { picker() = std::move(replacement); }

std::optional<QString> MediaFileChooser::chooseMedia(Workspace& workspace, const QStringList& patterns, QWidget* parent)
{
    const std::optional<QString> start = mediaStartFolder(workspace);
    const std::optional<QString> chosen = picker() ? picker()(start, patterns) : showDialog(start, patterns, parent);
    // An empty path counts as a cancel and leaves the remembered folder alone.
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    rememberMediaFolder(workspace, *chosen);
    return chosen;
}

std::optional<QString> MediaFileChooser::showDialog(const std::optional<QString>& startFolder, const QStringList& patterns,
                                                    QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // "*.png" and "*.mp4" become "Media (*.png *.mp4)", one filter for all patterns.
    dialog.setNameFilter(QStringLiteral("Media (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    if (startFolder)
        dialog.setDirectory(*startFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace quillmere::editors
