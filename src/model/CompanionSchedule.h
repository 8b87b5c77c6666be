#pragma once
// The schedule document shared with the phone companion: the upcoming posts the phone may
// cancel, the posts this computer claims before sending, and the recent publications.

#include "base/Error.h"
#include "base/CompanionJson.h"
#include "base/RawValues.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>

namespace quillmere {

class CompanionScheduleError : public Error {
public:
    enum class Code {
        changed,
        cancelled,
        sending,
        missing,
        anotherMac,
        accountChanged,
        cloudUnavailable,
        cloudTemporarilyUnavailable,
        oversized,
    };

    explicit CompanionScheduleError(Code code);
    // A failure of this kind told in another sentence of ours: a refused publishing claim carries the
    // sentence of what refused it, so the writer sees the cause and not one sentence for every cause.
    CompanionScheduleError(Code code, QString sentence);
    Code code() const { return m_code; }
    QString errorDescription() const { return message(); }
    using Error::message;
    static QString message(Code code);

    friend bool operator==(const CompanionScheduleError& a, const CompanionScheduleError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
    QByteArray m_utf8;
};

struct CompanionPost {
    enum class State { queued, review, cancelled, sending };

    QString id;
    QString revision;
    QString title;
    QString project;
    QString channel;
    QDateTime scheduledAt;
    std::optional<QDateTime> lastUpdatedAt;
    State state = State::queued;
    bool canCancel = false;

    void encode(json::CompanionJsonWriter& w) const;
    static CompanionPost decode(const json::JsonNode& node);
    friend bool operator==(const CompanionPost& a, const CompanionPost& b) { return json::canonicalEqual(a, b); }
};

template <> struct RawValueTable<CompanionPost::State> {
    static constexpr RawValue<CompanionPost::State> values[]{
        {CompanionPost::State::queued, u"queued"}, {CompanionPost::State::review, u"review"},
        {CompanionPost::State::cancelled, u"cancelled"}, {CompanionPost::State::sending, u"sending"}};
};

struct CompanionPublication {
    QString id;
    QString title;
    QString project;
    QString channel;
    QDateTime publishedAt;
    std::optional<QDateTime> lastUpdatedAt;
    QList<QUrl> links;
    bool incomplete = false;

    // The display name of `channel`.
    QString channelName() const;
    // The link of a published post, only when it is a plain https address (no user, password or
    // port) of at most 2,000 UTF-8 bytes.
    static std::optional<QUrl> postURL(const QString& string);

    void encode(json::CompanionJsonWriter& w) const;
    static CompanionPublication decode(const json::JsonNode& node);
    friend bool operator==(const CompanionPublication& a, const CompanionPublication& b) { return json::canonicalEqual(a, b); }
};

struct CompanionSchedule {
    // The store refuses a document whose encoding is this many bytes or more.
    static constexpr qsizetype byteLimit = 512000;
    // Reading caps for a document that arrives from outside.
    static constexpr json::ReadLimits readLimits{1024 * 1024, 16};

    QUuid workspaceID;
    bool sharing = true;
    QDateTime updatedAt;
    QList<CompanionPost> posts;
    std::optional<QList<CompanionPublication>> published;
    std::optional<bool> hasOlderPublications;

    CompanionSchedule() = default;
    CompanionSchedule(QUuid workspaceID, bool sharing, QDateTime updatedAt, QList<CompanionPost> posts,
                      std::optional<QList<CompanionPublication>> published);

    // Companion side: marks the matching entry cancelled.
    void cancel(const CompanionPost& post);
    // This computer, before sending: marks the matching entry sending, or adds it as sending.
    void claim(const CompanionPost& post);
    // Replaces the upcoming list, keeping the companion's cancellations and running sends.
    void mirror(const QList<CompanionPost>& posts, const QDateTime& now, bool recoverAbandonedSends);
    // Replaces the recent publications with the longest prefix that keeps the document under
    // its byte limit.
    void setPublished(const QList<CompanionPublication>& publications);
    // The document for the workspace that takes the schedule over.
    CompanionSchedule transferred(const QUuid& workspaceID, const QList<CompanionPost>& posts, const QDateTime& now) const;

    QByteArray toJson() const; // throws json::JsonWriteError
    static CompanionSchedule fromJson(const QByteArray& bytes); // throws json::JsonReadError

    void encode(json::CompanionJsonWriter& w) const;
    static CompanionSchedule decode(const json::JsonNode& node);
    friend bool operator==(const CompanionSchedule& a, const CompanionSchedule& b) { return json::canonicalEqual(a, b); }

private:
    qsizetype matchingIndex(const CompanionPost& post) const;
};

} // namespace quillmere

template <>
struct quillmere::json::CompanionJsonCoding<quillmere::CompanionPost::State>
    : quillmere::json::CompanionJsonEnumCoding<quillmere::CompanionPost::State> {};
