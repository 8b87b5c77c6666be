#pragma once
// Developing one approved idea into new pieces, one per requested target: social posts for X,
// LinkedIn, Reddit, Instagram or TikTok, and long-form pieces (X article, LinkedIn article,
// newsletter, YouTube script). Every target is written first; then all new records and the idea's
// links to them are stored in one transaction that re-checks the idea is still the same open idea.

#include "workspace/WorkspaceRecord.h"
#include "writing/Compose.h"
#include "providers/ContentStudio.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::writing {

struct DevelopedIdea {
    WorkspaceRecord idea;
    // The new records, in ascending order of their target keys.
    QList<WorkspaceRecord> records;
};

// `manualQuote`: the X post quotes the idea's X post and is posted by hand. `mobileRequestID`: the
// companion's request being answered, recorded on the idea.
QCoro::Task<DevelopedIdea> developIdea(const ContentStudio& studio, WorkspaceRecord idea, QStringList platforms,
                                       bool manualQuote = false, std::optional<QString> mobileRequestID = std::nullopt,
                                       DraftFinishing finishing = {});

} // namespace quillmere::writing
