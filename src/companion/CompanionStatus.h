#pragma once
// The phone companion's transient state: the schedule and library sync passes, their last errors, a
// hand-over offered by another workspace, and the revision and X generation runs the phone asked for.

#include "base/CancellationToken.h"
#include "base/StatusField.h"
#include "companion/CompanionTransfer.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::companion {

class CompanionStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(bool, companionBusy, setCompanionBusy)
    QUILLMERE_STATUS_FIELD(std::optional<QDateTime>, companionLastSync, setCompanionLastSync)
    QUILLMERE_STATUS_FIELD(std::optional<QString>, companionError, setCompanionError)
    QUILLMERE_STATUS_FIELD(std::optional<CompanionTransfer>, companionTransfer, setCompanionTransfer)
    QUILLMERE_STATUS_FIELD(bool, companionLibraryBusy, setCompanionLibraryBusy)
    QUILLMERE_STATUS_FIELD(bool, companionLibraryTextCleanupPending, setCompanionLibraryTextCleanupPending)
    QUILLMERE_STATUS_FIELD(std::optional<QString>, companionLibraryError, setCompanionLibraryError)
    QUILLMERE_STATUS_FIELD(bool, runningDraftRevisions, setRunningDraftRevisions)
    QUILLMERE_STATUS_FIELD(bool, runningMobileXGeneration, setRunningMobileXGeneration)

    // The rewrite a revision run waits for: the item, the requests of its batch and the token
    // that stops it. Present only during that wait; not observed.
    struct ActiveRevision {
        QString itemID;
        QSet<QString> ids;
        CancellationToken cancellation;
    };
    const std::optional<ActiveRevision>& activeRevision() const { return m_activeRevision; }
    void setActiveRevision(std::optional<ActiveRevision> revision) { m_activeRevision = std::move(revision); }

Q_SIGNALS:
    void companionBusyChanged();
    void companionLastSyncChanged();
    void companionErrorChanged();
    void companionTransferChanged();
    void companionLibraryBusyChanged();
    void companionLibraryTextCleanupPendingChanged();
    void companionLibraryErrorChanged();
    void runningDraftRevisionsChanged();
    void runningMobileXGenerationChanged();

private:
    bool m_companionBusy = false;
    std::optional<QDateTime> m_companionLastSync;
    std::optional<QString> m_companionError;
    std::optional<CompanionTransfer> m_companionTransfer;
    bool m_companionLibraryBusy = false;
    bool m_companionLibraryTextCleanupPending = false;
    std::optional<QString> m_companionLibraryError;
    bool m_runningDraftRevisions = false;
    bool m_runningMobileXGeneration = false;
    std::optional<ActiveRevision> m_activeRevision;
};

} // namespace quillmere::companion
