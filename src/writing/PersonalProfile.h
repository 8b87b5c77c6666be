#pragma once
// The writer's personal profile: the checks every stored profile passes.

#include <QJsonObject>

namespace quillmere::personal_profile {

// The profile with exactly its seven keys, checked and cleaned. Throws WorkspaceError.
QJsonObject normalized(const QJsonObject& profile);

} // namespace quillmere::personal_profile
