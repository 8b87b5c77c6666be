#pragma once
// A record as the editors keep it in a recovery copy: its kind and its fields, as one JSON object
// `{"kind": ..., "fields": {...}}`. Every editor writes and reads its records in copies this way,
// so a copy one version wrote another reads back.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>

#include <optional>

namespace quillmere {

QJsonObject recoveryJson(const WorkspaceRecord& record);
// The record a copy kept; none unless the object names a kind.
std::optional<WorkspaceRecord> recordFromRecoveryJson(const QJsonObject& json);

} // namespace quillmere
