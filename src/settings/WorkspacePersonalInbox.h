#pragma once
// The personal inbox: agents suggest profile fields and project context, the writer reviews them,
// and profile edits are saved only over the profile the editor loaded.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::settings {

// Suggestions from agents pass the agent-access check inside their transaction.
WorkspaceRecord suggestProfile(Workspace& workspace, const QJsonObject& fields, bool fromAgent = true);
WorkspaceRecord suggestContext(Workspace& workspace, const QString& projectID, const QString& title,
                               const QString& summary, const QString& origin, const std::optional<QStringList>& noteIDs,
                               bool fromAgent = true);
void reviewSuggestion(Workspace& workspace, const QString& id, bool accept,
                      const std::optional<QJsonObject>& reviewedProfile);
void savePersonalProfile(Workspace& workspace, const QJsonObject& profile, const QJsonObject& replacing,
                         const std::optional<QString>& suggestionID);

// The profile keys a profile suggestion proposes: those the agent named, or every key of its
// snapshot when the record does not say which.
QStringList proposedProfileFields(const WorkspaceRecord& suggestion);
// `current` with only the proposed fields of a profile suggestion laid over it, so a field the
// writer changed after the suggestion was made keeps the writer's value. Nothing when the record
// holds no profile map.
std::optional<QJsonObject> suggestedProfile(const WorkspaceRecord& suggestion, QJsonObject current);

} // namespace quillmere::settings
