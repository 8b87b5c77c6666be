#pragma once
// The newsletter service value, made per action around the workspace: the account and its
// publications, the action frame every changing operation runs in (one action at a time, under the
// publishing lock), and draft sync with the draft helpers the send and refresh share. Every request
// goes through its transport, by default the workspace's web session; every write to a newsletter
// goes through patchNewsletter in one workspace transaction.
// A Substack value holds no state of its own; its asynchronous operations keep a copy of it, so it
// may be dropped once one is started (the workspace, status and session must outlive the action).

#include "base/RawValues.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::newsletters {

// A publication the signed-in user may edit.
struct SubstackPublication {
    QString id;     // 1 to 24 decimal digits
    QString name;   // at most 200 characters
    QString origin; // "https://" and a publication host, nothing after it
    QString userId; // the signed-in user's id, 1 to 24 decimal digits
    QString role;   // "owner", "admin", "editor" or "contributor"

    bool operator==(const SubstackPublication&) const = default;
    // The five fields under "id", "name", "origin", "userId", "role": the stored form.
    QJsonObject fields() const;
    // A stored publication, when all five are strings and its origin is a publication origin.
    static std::optional<SubstackPublication> decode(const QJsonValue& value);
};

// The signed-in user's role in a publication.
enum class SubstackRole { owner, admin, editor, contributor };
std::optional<SubstackRole> substackRole(const QString& text);

} // namespace quillmere::newsletters

template <> struct quillmere::RawValueTable<quillmere::newsletters::SubstackRole> {
    using Role = quillmere::newsletters::SubstackRole;
    static constexpr RawValue<Role> values[]{
        {Role::owner, u"owner"}, {Role::admin, u"admin"}, {Role::editor, u"editor"}, {Role::contributor, u"contributor"}};
};

namespace quillmere::newsletters {
// The last release action begun on a newsletter (its `requestedAction`).
enum class SubstackAction { publish, schedule, cancel };
// Who may read a newsletter (its `audience`).
enum class SubstackAudience { everyone, onlyPaid, founding };
} // namespace quillmere::newsletters

template <> struct quillmere::RawValueTable<quillmere::newsletters::SubstackAction> {
    using Action = quillmere::newsletters::SubstackAction;
    static constexpr RawValue<Action> values[]{
        {Action::publish, u"publish"}, {Action::schedule, u"schedule"}, {Action::cancel, u"cancel"}};
};

template <> struct quillmere::RawValueTable<quillmere::newsletters::SubstackAudience> {
    using Audience = quillmere::newsletters::SubstackAudience;
    static constexpr RawValue<Audience> values[]{
        {Audience::everyone, u"everyone"}, {Audience::onlyPaid, u"only_paid"}, {Audience::founding, u"founding"}};
};

namespace quillmere::newsletters {

// The block-document operations sync needs: the newsletter's Markdown as its block document, the
// canonical JSON text of any JSON value (the draft body and the source of fingerprints), and the
// document led by a cover block; and where a newsletter's cover picture is stored, which the media
// layer above this one knows.
struct NewsletterBodies {
    using CoverFile = std::function<std::optional<QString>(const Workspace& workspace, const WorkspaceRecord& newsletter)>;

    std::function<QJsonValue(const QString& markdown)> parse;
    std::function<QByteArray(const QJsonValue& value)> canonical;
    std::function<QJsonValue(const QJsonValue& document, const QString& coverURL, const QString& title)> withLeadingCover;
    // Where a newsletter's cover picture is stored; nothing when it names none.
    CoverFile coverFile;

    // The block document's own operations, with `coverFile` to find covers (none: a newsletter
    // cover is always unavailable).
    static NewsletterBodies document(CoverFile coverFile = {});
};

// A prepared send or schedule, valid for 600 seconds and committed at most once.
struct SubstackReview {
    QUuid id;
    QString newsletterID;
    qint64 revision = 0;
    QString fingerprint;
    SubstackPublication publication;
    QString title;
    QString audience;
    bool sendEmail = false;
    // None: publish now.
    std::optional<QDateTime> scheduledAt;
    QDateTime expires;
};

class Substack {
public:
    using Transport = std::function<QCoro::Task<QJsonObject>(QString method, QString address, std::optional<QJsonObject> body)>;

    static constexpr const char* accountSetting = "substackAccount";
    static constexpr const char* publicationSetting = "substackPublication";

    // `transport` empty: the session's request; `now` empty: the workspace's clock.
    Substack(Workspace& workspace, NewsletterStatus& status, SubstackSession& session,
             NewsletterBodies bodies = NewsletterBodies::document(),
             Transport transport = {}, std::function<QDateTime()> now = {});
    // The program's service: the session's transport, the workspace's clock and the bodies with
    // the cover finder the status carries.
    static Substack of(Workspace& workspace, NewsletterStatus& status, SubstackSession& session);

    // --- account and publications ---
    // Reads the profile and stores the account; keeps the chosen publication when it is still listed.
    QCoro::Task<void> connect() const;
    // Chooses the publication of that id (empty: none).
    void select(const QString& publicationID) const;
    // Erases the sign-in and the stored account and choice.
    QCoro::Task<void> disconnect() const;
    // Confirms that the signed-in account is the stored one and still reaches the chosen
    // publication; writes nothing.
    QCoro::Task<void> checkConnection() const;
    QString accountName() const;
    QList<SubstackPublication> publications() const;
    std::optional<SubstackPublication> selected() const;
    static std::optional<QUrl> editorURL(const WorkspaceRecord& newsletter);
    static QString audienceLabel(const QString& audience);
    static bool emails(const WorkspaceRecord& newsletter);
    // A record id: a string or a number of 1 to 24 decimal digits, as text.
    static QString remoteID(const QJsonValue& value);
    // The publications of a profile, in its order.
    static QList<SubstackPublication> publications(const QJsonObject& profile);

    // --- draft sync ---
    // Puts the newsletter on Substack as a draft and confirms it by reading it back.
    QCoro::Task<WorkspaceRecord> sync(QString newsletterID) const;
    static QString fingerprint(const QJsonObject& draft, const NewsletterBodies& bodies);
    static bool needsSync(const WorkspaceRecord& newsletter);
    // The draft's body document.
    static QJsonValue body(const QJsonObject& draft);
    static std::optional<QDateTime> schedule(const QJsonObject& draft);
    static bool isPublished(const QJsonObject& draft);

    // --- send review and commit ---
    // Checks everything without changing Substack and returns the review to confirm; it replaces
    // any earlier review of the newsletter.
    QCoro::Task<SubstackReview> prepare(QString newsletterID, std::optional<QDateTime> at) const;
    // Carries out the review once: re-checks, marks the newsletter "releasing", sends the one
    // changing request, reads the draft back and records the outcome, or "uncertain".
    QCoro::Task<WorkspaceRecord> commit(SubstackReview review) const;
    static constexpr qint64 reviewSeconds = 600;

    // --- refresh, cancel and acknowledge ---
    // Records what Substack now reports for the newsletter's draft.
    QCoro::Task<WorkspaceRecord> refresh(QString newsletterID) const;
    // Cancels a scheduled release and confirms the draft is plain again.
    QCoro::Task<WorkspaceRecord> cancel(QString newsletterID) const;
    // The writer checked Substack: an uncertain newsletter takes Substack's copy as its baseline.
    QCoro::Task<WorkspaceRecord> acknowledge(QString newsletterID) const;

private:
    // One Substack action at a time, under the publishing lock, after catching up with the store.
    // The body gets the copy of the value the action runs with.
    // Both are the caller's, alive until the action ends.
    using Body = std::function<QCoro::Task<void>(const Substack&)>;
    static QCoro::Task<void> run(const Substack& self, const Body& body);
    QCoro::Task<SubstackPublication> authorized(WorkspaceRecord newsletter) const;
    QCoro::Task<QJsonObject> profile() const;
    void forgetReviews() const;

    WorkspaceRecord record(const QString& id) const;
    static QString draftPath(const QString& id);
    // The publication's origin followed by a path, when that is a service address.
    static QString serviceAddress(const SubstackPublication& publication, const QString& path);
    QCoro::Task<QJsonObject> remote(SubstackPublication publication, QString id) const;
    bool matches(const WorkspaceRecord& newsletter, const QJsonObject& draft, const std::optional<QJsonValue>& document) const;
    WorkspaceRecord recordRemote(const WorkspaceRecord& newsletter, const QJsonObject& draft,
                                 const SubstackPublication& publication) const;
    QCoro::Task<QString> uploadCover(WorkspaceRecord newsletter, SubstackPublication publication) const;
    static qint64 revision(const WorkspaceRecord& newsletter);
    // After a request that may have reached Substack failed: stores "uncertain" with the failure's
    // sentence on the newsletter copy, then passes the failure on (or the store's own failure).
    [[noreturn]] void failUncertain(const WorkspaceRecord& newsletter, const std::exception_ptr& failure) const;
    void validate(const std::optional<QDateTime>& at) const;
    void verify(const WorkspaceRecord& newsletter, const QJsonObject& draft, const QString& fingerprint) const;

    Workspace* m_workspace;
    NewsletterStatus* m_status;
    SubstackSession* m_session;
    NewsletterBodies m_bodies;
    Transport m_transport;
    std::function<QDateTime()> m_now;
};

} // namespace quillmere::newsletters
