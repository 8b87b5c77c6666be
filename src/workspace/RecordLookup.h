#pragma once
// Small lookups shared by the feature operations of Workspace.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QTextBoundaryFinder>

namespace quillmere::lookup {

// The first record of the kind with the id, or nullptr.
inline const WorkspaceRecord* find(const QList<WorkspaceRecord>& records, const QString& kind, const QString& id)
{
    for (const WorkspaceRecord& record : records) {
        if (record.kind == kind && record.id() == id)
            return &record;
    }
    return nullptr;
}

// The first `count` user-perceived characters of the text.
inline QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

// Settings switches count only as the JSON Boolean true.
inline bool isOn(const QJsonObject& settings, const QString& key) { return settings.value(key) == QJsonValue(true); }

} // namespace quillmere::lookup
