#pragma once
// Withdrawing a revision request the phone asked to take back: the request leaves the item, its
// identifier is remembered for the item so the same request is never added again, and a rewrite
// working on it is told to stop. The item is read and written inside one workspace transaction,
// so a newer copy written meanwhile by another process (an agent's rewrite) is never overwritten
// with a stale one.

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

inline constexpr QLatin1StringView revisionWithdrawalsSetting{"companionRevisionWithdrawals"};

// The notice returned when the request was already carried out.
QString alreadyAppliedNotice();

// The withdrawn request identifiers of an item; empty when the setting has another shape.
QSet<QString> withdrawnRevisionIDs(const QJsonObject& settings, const QString& itemID);

// Withdraws `request` from the item `itemID` (found in the Trash too). Returns the notice for the
// phone when it was already carried out, and changes nothing then. `stopRewrite` is called with
// the item and request identifiers once the withdrawal is stored, for the rewrite in progress.
std::optional<QString> withdrawRevision(Workspace& workspace, const QUuid& request, const QString& itemID,
                                        const std::function<void(const QString& itemID, const QString& requestID)>&
                                            stopRewrite = {});

} // namespace quillmere::companion
