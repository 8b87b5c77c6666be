#pragma once
// What a writer reviewed before an X article goes out: the article at its revision, the document X
// receives and the account it goes through, with a fingerprint over account and document.

#include "accounts/ManagedSocialAccount.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>

namespace quillmere::publishing {

// A checked X article ready to publish through one X account.
struct XArticlePublishPlan {
    QString articleID;
    QString revision; // the article's updatedAt
    QString title;    // the display title: "Untitled" for an empty title field
    QString body;     // the article's Markdown
    QString accountKey; // the account's connectionKey
    QString accountName; // "@username", or the account's name without one
    // Lower-case hexadecimal SHA-256 of the compact, key-sorted JSON of
    // {"account": accountKey, "payload": payload}.
    QString fingerprint;
    // The X article document of title and body.
    QJsonObject payload;

    // Throws WorkspaceError unless the record is an X article in state "draft", the account may
    // post and the article converts.
    XArticlePublishPlan(const WorkspaceRecord& article, const ManagedSocialAccount& account);
};

} // namespace quillmere::publishing
