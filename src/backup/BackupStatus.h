#pragma once
// The backup feature's transient state: why the daily backup could not be registered, and whether a
// workspace folder import or a backup restore is under way.

#include "base/StatusField.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::backup {

class BackupStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(std::optional<QString>, backupRegistrationError, setBackupRegistrationError)
    QUILLMERE_STATUS_FIELD(bool, importingWorkspaceFolder, setImportingWorkspaceFolder)
    QUILLMERE_STATUS_FIELD(bool, restoringBackup, setRestoringBackup)

Q_SIGNALS:
    void backupRegistrationErrorChanged();
    void importingWorkspaceFolderChanged();
    void restoringBackupChanged();

private:
    std::optional<QString> m_backupRegistrationError;
    bool m_importingWorkspaceFolder = false;
    bool m_restoringBackup = false;
};

} // namespace quillmere::backup
