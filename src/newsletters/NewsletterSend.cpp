// Sending a newsletter: a review that checks everything without changing Substack, and its one
// commit, which marks the newsletter "releasing" before the single changing request and records
// what the draft read back shows, or "uncertain" when nothing confirms it. Nothing is retried.

#include "newsletters/Substack.h"

#include "model/LongFormState.h"
#include "newsletters/NewsletterKeys.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::newsletters {

namespace {

namespace Key = NewsletterKey;

const QString reviewAgain = QStringLiteral("Review this newsletter again before sending.");
const QString contributorOnly = QStringLiteral("This role can save drafts. Ask a publication editor to send.");
const QString syncFirst = QStringLiteral("Save the latest newsletter to Substack before reviewing the send.");
const QString changedSinceSync = QStringLiteral("The draft changed in Substack. Refresh its status and review it again.");
const QString notConfirmed = QStringLiteral("Substack hasn\u2019t confirmed the send. Check its editor before trying again.");

// Both prepare and commit ask this, because the role may be a different one by the time the writer
// confirms.
bool isContributor(const SubstackPublication& publication)
{
    return substackRole(publication.role) == SubstackRole::contributor;
}

} // namespace

// No time means sending at once, which has nothing to check. Commit calls this twice more after
// prepare, because the clock moves on while requests are awaited: a time 70 seconds ahead at
// review is refused once 11 seconds have passed.
void Substack::validate(const std::optional<QDateTime>& at) const
{
    if (!at)
        return;
    const QDateTime now = m_now();
    // Three calendar months in local time, not a fixed number of days.
    const QDateTime latest = now.toLocalTime().addMonths(3);
    const qint64 msecs = at->toMSecsSinceEpoch();
    // Rounds down to a whole minute and compares: 120000 stays 120000 and passes, while 120500
    // becomes 120000 and fails. C++ division truncates towards zero, so negative values are
    // shifted by 59999 first; -1 then becomes -60000 and fails as it should.
    const bool wholeMinute = msecs == (msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000) * 60000;
    if (!(*at >= now.addSecs(60)) || !latest.isValid() || *at > latest || !wholeMinute)
        throw WorkspaceError(QStringLiteral("Choose a time at least one minute from now and within the next three months."));
}

// The draft must be unpublished, unscheduled, equal to the local newsletter and still carry the
// expected fingerprint. Prepare passes the fingerprint stored in the record, commit the one kept
// in the review.
void Substack::verify(const WorkspaceRecord& newsletter, const QJsonObject& draft, const QString& expected) const
{
    if (isPublished(draft) || schedule(draft) || !matches(newsletter, draft, std::nullopt)
        || fingerprint(draft, m_bodies) != expected)
        throw WorkspaceError(changedSinceSync);
}

// Collects what the writer is asked to confirm, together with the values commit later compares:
// the revision, the fingerprint, the publication and the expiry.
QCoro::Task<SubstackReview> Substack::prepare(QString newsletterID, std::optional<QDateTime> at) const
{
    // Filled through a reference from the body, so it has to stay in this frame until run has
    // finished.
    SubstackReview review;
    const Substack action = *this;
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the closure is kept in a named local across the await below.
    const Body body = [&review, newsletterID, at](const Substack& self) -> QCoro::Task<void> {
        const WorkspaceRecord newsletter = self.record(newsletterID);
        const SubstackPublication publication = co_await self.authorized(newsletter);
        if (isContributor(publication))
            throw WorkspaceError(contributorOnly);
        if (needsSync(newsletter))
            throw WorkspaceError(syncFirst);
        self.validate(at);
        const QString remoteID = newsletter[Key::remoteId];
        const QJsonObject draft = co_await self.remote(publication, remoteID);
        self.verify(newsletter, draft, newsletter[Key::remoteFingerprint]);
        review = SubstackReview{QUuid::createUuid(), newsletter.id(), revision(newsletter),
                                newsletter[Key::remoteFingerprint], publication, newsletter.title(),
                                newsletter[RecordField::audience], emails(newsletter), at,
                                self.m_now().addSecs(reviewSeconds)};
        // One review is held for each newsletter, and inserting replaces the one before. If A and
        // then B are prepared for the same newsletter, only B can be committed.
        self.m_status->substackReviews().insert(review.newsletterID, review.id);
    };
    co_await run(action, body);
    co_return review;
}

// Checks everything again, then marks the record, then sends. A failure before the record is
// marked leaves its state unpatched, yet the review is spent as soon as its ID has matched, so
// another attempt needs a new prepare.
QCoro::Task<WorkspaceRecord> Substack::commit(SubstackReview review) const
{
    WorkspaceRecord result;
    const Substack action = *this;
    const Body body = [&result, review](const Substack& self) -> QCoro::Task<void> {
        // The entry is checked and removed before the first co_await, so a second commit of the
        // same review finds nothing, even while the first is still waiting. The reference is not
        // used after that point either.
        QHash<QString, QUuid>& reviews = self.m_status->substackReviews();
        if (!reviews.contains(review.newsletterID) || reviews.value(review.newsletterID) != review.id)
            throw WorkspaceError(reviewAgain);
        // Used up from here on, whatever happens next.
        reviews.remove(review.newsletterID);

        const WorkspaceRecord newsletter = self.record(review.newsletterID);
        const std::optional<SubstackPublication> choice = self.selected();
        // A review holds only for the same revision and the same publication, origin and user.
        // Reaching the expiry time exactly already counts as expired.
        if (!(review.expires > self.m_now()) || revision(newsletter) != review.revision || !choice
            || choice->id != review.publication.id || choice->origin != review.publication.origin
            || choice->userId != review.publication.userId)
            throw WorkspaceError(reviewAgain);
        const SubstackPublication publication = co_await self.authorized(newsletter);
        if (isContributor(publication))
            throw WorkspaceError(contributorOnly);
        if (needsSync(newsletter))
            throw WorkspaceError(syncFirst);
        const QString remoteID = newsletter[Key::remoteId];
        const QJsonObject current = co_await self.remote(publication, remoteID);
        self.verify(newsletter, current, review.fingerprint);
        self.validate(review.scheduledAt);

        const QString path = draftPath(remoteID);
        // Stays empty for an immediate send. That leaves the date out of the pre-publish check and
        // records an empty requested time.
        QString releaseTime;
        if (review.scheduledAt)
            releaseTime = workspaceTimestamp(*review.scheduledAt);
        QString check = path + QStringLiteral("/prepublish");
        if (!releaseTime.isEmpty())
            check += QStringLiteral("?publish_date=") + releaseTime;
        const QString reading = QStringLiteral("GET");
        const QString checkAddress = serviceAddress(publication, check);
        const std::optional<QJsonObject> none;
        const QJsonObject prepublish = co_await self.m_transport(reading, checkAddress, none);
        const QJsonValue errors = prepublish.value(QStringLiteral("errors"));
        // A missing or oddly typed "errors" value stops the send too; only an empty array lets it
        // go on.
        if (!errors.isArray() || !errors.toArray().isEmpty())
            throw WorkspaceError(QStringLiteral("Check the pre-publish requirements in Substack before sending."));
        // The requests above may have taken long enough for the review to lapse or the chosen time
        // to come too close, so both are checked again right before the record changes.
        if (!(review.expires > self.m_now()))
            throw WorkspaceError(QStringLiteral("The review expired. Review this newsletter again."));
        self.validate(review.scheduledAt);
        QString action = QStringLiteral("/publish");
        if (review.scheduledAt)
            action = QStringLiteral("/scheduled_release");
        const QString sendAddress = serviceAddress(publication, path + action);

        Workspace& workspace = *self.m_workspace;
        // Written before the request goes out, so the record already shows the requested action
        // and time if the outcome never arrives. It also clears the error of an earlier attempt.
        const WorkspaceRecord releasing = patchNewsletter(
            workspace, newsletter,
            {{RecordField::state, rawValue(LongFormState::releasing)},
             {Key::requestedAction, rawValue(review.scheduledAt ? SubstackAction::schedule : SubstackAction::publish)},
             {Key::requestedAt, releaseTime},
             {RecordField::error, QString()}});

        // From here on the service may have acted: every failure leaves the newsletter "uncertain".
        std::exception_ptr failure;
        try {
            std::optional<QJsonObject> payload = QJsonObject();
            if (review.scheduledAt) {
                payload->insert(QStringLiteral("trigger_at"), releaseTime);
                payload->insert(QStringLiteral("post_audience"), releasing[RecordField::audience]);
                payload->insert(QStringLiteral("email_audience"), releasing[RecordField::audience]);
            } else {
                payload->insert(QStringLiteral("send"), emails(releasing));
                payload->insert(QStringLiteral("share_automatically"), false);
            }
            const QString sending = QStringLiteral("POST");
            co_await self.m_transport(sending, sendAddress, payload);
            // The answer to the POST is not taken as proof; the draft is read again and judged by
            // its own state.
            const QJsonObject back = co_await self.remote(publication, remoteID);
            const std::optional<QDateTime> scheduled = schedule(back);
            // A published draft confirms either kind of request. A schedule confirms only a
            // scheduling request, and only at the exact time: 09:05 read back for a requested
            // 09:00 counts as unconfirmed.
            const bool confirmed = isPublished(back) || (review.scheduledAt && scheduled && *scheduled == *review.scheduledAt);
            if (!confirmed)
                throw WorkspaceError(notConfirmed);
            result = self.recordRemote(releasing, back, publication);
        } catch (...) {
            // Kept so that failUncertain runs after the handler has ended. This also catches a
            // failure of recordRemote, when the send itself was already confirmed.
            failure = std::current_exception();
        }
        if (failure)
            self.failUncertain(releasing, failure);
    };
    co_await run(action, body);
    co_return result;
}

} // namespace quillmere::newsletters
