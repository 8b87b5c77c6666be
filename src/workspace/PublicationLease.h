#pragma once
// The workspace's publishing lock: an exclusive lock on ".publication.lock" in the workspace folder,
// held by whoever changes publishing state, in this process or another.

#include "workspace/WorkspaceError.h"

#include <QString>

namespace quillmere {

class PublicationLeaseBusy : public WorkspaceError {
public:
    PublicationLeaseBusy() : WorkspaceError(QStringLiteral("Wait for the current publishing attempt to finish.")) {}
};

class PublicationLease {
public:
    // Takes the lock or throws PublicationLeaseBusy (another holder) or WorkspaceError.
    explicit PublicationLease(const QString& directory);
    ~PublicationLease();
    PublicationLease(PublicationLease&& other) noexcept;
    PublicationLease& operator=(PublicationLease&& other) noexcept;
    PublicationLease(const PublicationLease&) = delete;
    PublicationLease& operator=(const PublicationLease&) = delete;

private:
    void release() noexcept;

    int m_descriptor = -1;
    QString m_path;
};

} // namespace quillmere
