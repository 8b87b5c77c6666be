#pragma once
// A workspace with a project and a draft, as the publishing and scheduling tests start from: the
// workspace fixture's real temporary folder and SQLite store, and post drafts for X in the project
// it opened with.

#include "support/WorkspaceFixture.h"

#include <QJsonObject>

namespace quillmere::test {

class DraftFixture : public WorkspaceFixture {
protected:
    // A new draft "Launch" for X in the fixture's project, with `extra` fields over it, stored as
    // given (past the save rules).
    WorkspaceRecord postDraft(const QJsonObject& extra = {})
    {
        QJsonObject fields{{QStringLiteral("title"), QStringLiteral("Launch")},
                           {QStringLiteral("content"), QStringLiteral("We shipped.")},
                           {QStringLiteral("platform"), QStringLiteral("x")}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put(QStringLiteral("draft"), fields, projectID);
    }
};

} // namespace quillmere::test
