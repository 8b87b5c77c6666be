#pragma once
// The one place the writer picks a local media file: an open dialog for one file of the given
// patterns, starting in the folder media came from last (else the workspace's images folder), and
// remembering the chosen file's folder for the next time, whatever the caller then does with it.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere {
class Workspace;
}

namespace quillmere::editors {

class MediaFileChooser final {
public:
    // Shows the dialog and returns its choice; tests put a picker in its place.
    using Picker = std::function<std::optional<QString>(const std::optional<QString>& startFolder,
                                                        const QStringList& patterns)>;

    // None when the writer cancelled.
    static std::optional<QString> chooseMedia(Workspace& workspace, const QStringList& patterns, QWidget* parent);
    static void setPicker(Picker picker);

private:
    static std::optional<QString> showDialog(const std::optional<QString>& startFolder, const QStringList& patterns,
                                             QWidget* parent);
};

} // namespace quillmere::editors
