/*
 * Turns the review comments stored on a record into requests with a state, and checks composed
 * text before it is sent. The state comes from the comment's request id, the ids already applied
 * and whether the record accepts revisions now.
 */
#include "library/RevisionRequests.h"

#include "workspace/RecordKinds.h"

#include <QJsonArray>

namespace quillmere::library {

QList<CompanionLibraryRevisionRequest> revisionRequests(const WorkspaceRecord& record)
{
    using State = CompanionLibraryRevisionRequest::State;
    const QStringList applied = record.appliedRevisionCommentIDs();
    const bool accepts = acceptsRevisionComments(record);
    const QJsonArray comments = record.fields.value(RecordField::reviewComments).toArray();
    QList<CompanionLibraryRevisionRequest> requests;
    for (qsizetype index = 0; index < comments.size(); ++index) {
        const QJsonObject comment = comments.at(index).toObject();
        const QJsonValue text = comment.value(RecordField::text);
        if (!text.isString())
            continue;
        CompanionLibraryRevisionRequest request;
        request.text = text.toString();
        const QJsonValue at = comment.value(RecordField::at);
        if (at.isString())
            request.date = at.toString();
        const QJsonValue requestID = comment.value(RecordField::revisionRequestID);
        if (requestID.isString()) {
            request.id = requestID.toString();
            // Applied is tested first, so a request already carried out stays actedOn even when
            // the record no longer accepts revisions.
            request.state = applied.contains(request.id) ? State::actedOn : accepts ? State::pending : State::waitingForEditable;
        } else {
            // The index counts skipped comments too: if comment 0 has no text, a comment without a
            // request id in the next place becomes legacy-1.
            request.id = QStringLiteral("legacy-") + QString::number(index);
            request.state = State::savedNote;
        }
        requests.append(request);
    }
    return requests;
}

bool sendableRevisionRequest(const QString& text)
{
    return !text.trimmed().isEmpty() && text.size() <= revisionRequestLimit;
}

} // namespace quillmere::library
