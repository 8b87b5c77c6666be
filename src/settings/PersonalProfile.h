#pragma once
// The writer's personal profile: the published drafts the writer can add to its writing samples,
// and the style a writing connection suggests from them. The checks every stored profile passes
// (`normalized`) live in the shared model, where a restore reads them too.

#include "model/PersonalProfile.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::personal_profile {

// A suggested writing style: the profile's voice, interests and avoid.
struct StyleSuggestion {
    QString voice;
    QString interests;
    QString avoid;
    bool operator==(const StyleSuggestion&) const = default;
};

// The first 40 drafts, in the order given, that were really published (posted, or named by a
// published publication record), are not sample content and have text.
QList<WorkspaceRecord> publishedDrafts(const QList<WorkspaceRecord>& records);
// The same from the workspace, reading only its publications and the drafts posted or named by
// one where the store can pick them.
QList<WorkspaceRecord> publishedDrafts(const Workspace& workspace);

// The existing samples followed by each record's text (its first 4,000 UTF-16 units), pieces
// trimmed, empty ones dropped, joined by one blank line. Throws "Choose fewer posts. Writing
// samples can use up to 16,000 characters." when the result is longer.
QString samples(const QList<WorkspaceRecord>& drafts, const QString& existing);

} // namespace quillmere::personal_profile
