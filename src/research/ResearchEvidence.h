#pragma once
// The numbered evidence a generated idea must rest on: the project's recent research results and
// saved references offered to the model as r1, r2 ... and s1, s2 ..., the check that holds each
// generated idea against the one item it cites, and reading a stored citation back when the idea
// is developed into drafts. Everything here reads the workspace's in-memory records and writes
// nothing.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere {

class ContentStudio;

// One item of evidence, a research result ("r" ids) or a saved reference ("s" ids).
struct IdeaEvidence {
    QString id;
    std::optional<QString> referenceID;
    QString name;
    QString address;
    QString text;
    QString platform;
    std::optional<qint64> likes;
    std::optional<qint64> reposts;

    // The material form sent to the model: id, type, title, text, url, platform, likes, reposts.
    QJsonObject fields() const;
};

namespace research {

// The project's research records (kind "discovery"), newest first, Trash excluded.
QList<WorkspaceRecord> research(const ContentStudio& studio, const QString& projectID);

// Up to 24 fresh research items of the writer's research platforms, then up to 15 saved
// references; no address cited by a recent idea, and each address once.
QList<IdeaEvidence> ideaEvidence(const ContentStudio& studio, const QString& projectID,
                                 const QList<WorkspaceRecord>& recent, const QDateTime& now);

// A new idea record of the project, made at `now`, from one idea of the model's answer, or nothing
// when its fields do not pass or it does not cite a fitting item of `materials`.
std::optional<WorkspaceRecord> buildIdea(const QJsonObject& idea, const QString& kind, bool longPost,
                                         const QList<IdeaEvidence>& materials, const QString& projectID,
                                         const QDateTime& now);

// The numbers written in a text ("1,250" and "1250" alike), as texts.
QSet<QString> ideaNumbers(const QString& text);

// The evidence an idea's stored citation points to: the saved reference, or the research source
// object as stored; empty when it no longer exists.
QJsonArray citedEvidence(const ContentStudio& studio, const WorkspaceRecord& idea);

} // namespace research
} // namespace quillmere
