// After a send: refreshing what Substack reports, cancelling a scheduled release, and the writer's
// acknowledgement that ends "uncertain" by taking Substack's copy as the new baseline.

#include "newsletters/Substack.h"

#include "model/LongFormState.h"
#include "model/ScheduleDate.h"
#include "newsletters/NewsletterKeys.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::newsletters {

namespace {

namespace Key = NewsletterKey;

const QString noDraftID = QStringLiteral("No draft ID was confirmed. Check the drafts in Substack.");
const QString cancelNotConfirmed = QStringLiteral("Substack hasn\u2019t confirmed cancellation. Check its editor.");
// How long after its release time a scheduled newsletter whose draft still shows no schedule is
// left alone: Substack may still be releasing it.
constexpr qint64 releaseGraceSeconds = 600;

} // namespace

// Settles the newsletter's state from the draft as the service reports it now. The order of the
// checks matters: a published or scheduled draft is recorded whatever the local state, then a
// plain draft is read in the light of the last requested action, and what is left over becomes
// uncertain or stays as it is.
QCoro::Task<WorkspaceRecord> Substack::refresh(QString newsletterID) const
{
    // Filled through a reference by the body, so each path of the body must assign it or throw; a
    // path that did neither would hand the caller an empty record.
    WorkspaceRecord result;
    // Copied into this coroutine's frame before the first suspension, so the work doesn't depend
    // on the object the method was called on still existing.
    const Substack action = *this;
    // The lambda is itself a coroutine and reads its captures from the closure object after each
    // suspension. It therefore has to be a named local that lives until run has been awaited.
    const Body body = [&result, newsletterID](const Substack& self) -> QCoro::Task<void> {
        const WorkspaceRecord newsletter = self.record(newsletterID);
        const SubstackPublication publication = co_await self.authorized(newsletter);
        if (newsletter[Key::remoteId].isEmpty())
            throw WorkspaceError(noDraftID);
        const QString remoteID = newsletter[Key::remoteId];
        const QJsonObject draft = co_await self.remote(publication, remoteID);
        if (isPublished(draft) || schedule(draft)) {
            result = self.recordRemote(newsletter, draft, publication);
            co_return;
        }
        const std::optional<LongFormState> state = newsletter.longFormState();
        const std::optional<SubstackAction> requested = fromRaw<SubstackAction>(newsletter[Key::requestedAction]);
        // A draft that is neither published nor scheduled is just what a cancellation leads to, so
        // an unconfirmed cancel is settled here without asking the writer.
        if (state == LongFormState::uncertain && requested == SubstackAction::cancel) {
            result = self.recordRemote(newsletter, draft, publication);
            co_return;
        }
        if (state == LongFormState::scheduled && requested == SubstackAction::schedule) {
            if (const std::optional<QDateTime> due = scheduleDate(newsletter[Key::scheduledAt])) {
                // Counted in milliseconds: a release half a second ahead has not passed yet.
                const qint64 since = due->msecsTo(self.m_now());
                // With a release at 12:00:00.000, a look at 12:09:59.999 gives 599,999 and leaves
                // the record alone; at 12:10:00.000 it gives 600,000 and falls through to
                // uncertain. A release still ahead gives a negative number and falls through too,
                // since its schedule should still show.
                if (since >= 0 && since < releaseGraceSeconds * 1000) {
                    // Substack may still be releasing it.
                    result = newsletter;
                    co_return;
                }
            }
        }
        // Also reached when the stored release time can't be read. Moving a scheduled newsletter
        // to uncertain is what lets acknowledge accept it.
        if (state == LongFormState::uncertain || state == LongFormState::scheduled) {
            result = patchNewsletter(*self.m_workspace, newsletter,
                                     {{RecordField::state, rawValue(LongFormState::uncertain)},
                                      {RecordField::error, QStringLiteral("Substack reports a draft. Check its editor and confirm the outcome.")}});
            co_return;
        }
        result = newsletter;
    };
    co_await run(action, body);
    co_return result;
}

// Checks the schedule on the service, marks the record as releasing, sends the request, then
// trusts only a fresh read of the draft for the result.
QCoro::Task<WorkspaceRecord> Substack::cancel(QString newsletterID) const
{
    WorkspaceRecord result;
    const Substack action = *this;
    const Body body = [&result, newsletterID](const Substack& self) -> QCoro::Task<void> {
        const WorkspaceRecord newsletter = self.record(newsletterID);
        const SubstackPublication publication = co_await self.authorized(newsletter);
        if (substackRole(publication.role) == SubstackRole::contributor || newsletter.longFormState() != LongFormState::scheduled)
            throw WorkspaceError(QStringLiteral("Refresh the scheduled newsletter and check your Substack permissions."));
        const QString remoteID = newsletter[Key::remoteId];
        const QJsonObject current = co_await self.remote(publication, remoteID);
        // Checked before the record is patched, so a refusal here leaves the newsletter's state as
        // it was.
        if (isPublished(current) || !schedule(current))
            throw WorkspaceError(QStringLiteral("Substack does not report a cancellable schedule. Refresh its status."));
        const QString path = draftPath(remoteID);
        Workspace& workspace = *self.m_workspace;
        // Written before the request goes out, so the record already names the action if the
        // outcome is never learned; refresh relies on that requested action to accept a plain
        // draft as a finished cancel. The later steps use this patched record, not the one read
        // first.
        const WorkspaceRecord releasing = patchNewsletter(workspace, newsletter,
                                                          {{RecordField::state, rawValue(LongFormState::releasing)},
                                                           {Key::requestedAction, rawValue(SubstackAction::cancel)},
                                                           {RecordField::error, QString()}});
        // Kept for later because co_await isn't allowed inside a catch handler, and the read-back
        // has to follow some failed requests.
        std::exception_ptr failure;
        try {
            const QString method = QStringLiteral("DELETE");
            const QString address = serviceAddress(publication, path + QStringLiteral("/scheduled_release"));
            const std::optional<QJsonObject> none;
            co_await self.m_transport(method, address, none);
        } catch (const SubstackRequestError& error) {
            // An uncertain failure may have cancelled it: the read-back tells.
            if (!error.uncertain())
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        // Runs after a request that succeeded and after one whose failure was uncertain; any other
        // failure skips the read-back.
        if (!failure) {
            try {
                const QString releasingID = releasing[Key::remoteId];
                const QJsonObject back = co_await self.remote(publication, releasingID);
                // Thrown inside the try on purpose: the handler below catches it, so an
                // unconfirmed cancel ends the same way as a failed request.
                if (isPublished(back) || schedule(back))
                    throw WorkspaceError(cancelNotConfirmed);
                result = self.recordRemote(releasing, back, publication);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // Failures of the request and of the read-back meet here, with the record already marked
        // as releasing.
        if (failure)
            self.failUncertain(releasing, failure);
    };
    co_await run(action, body);
    co_return result;
}

QCoro::Task<WorkspaceRecord> Substack::acknowledge(QString newsletterID) const
{
    WorkspaceRecord result;
    const Substack action = *this;
    const Body body = [&result, newsletterID](const Substack& self) -> QCoro::Task<void> {
        const WorkspaceRecord newsletter = self.record(newsletterID);
        if (newsletter.longFormState() != LongFormState::uncertain)
            throw WorkspaceError(QStringLiteral("Only an unconfirmed attempt needs this check."));
        Workspace& workspace = *self.m_workspace;
        // Without a remote ID there is nothing to read back, so the newsletter returns to a local
        // draft with no request to the service.
        if (newsletter[Key::remoteId].isEmpty()) {
            result = patchNewsletter(workspace, newsletter,
                                     {{RecordField::state, rawValue(LongFormState::draft)},
                                      {Key::syncedRevision, 0},
                                      {RecordField::error, QString()}});
            co_return;
        }
        const SubstackPublication publication = co_await self.authorized(newsletter);
        const QString remoteID = newsletter[Key::remoteId];
        const QJsonObject draft = co_await self.remote(publication, remoteID);
        // The service's report outranks the acknowledgement: a draft that turns out published or
        // scheduled is recorded as such, not as synced.
        if (isPublished(draft) || schedule(draft)) {
            result = self.recordRemote(newsletter, draft, publication);
            co_return;
        }
        // Taken from the draft just read, not from the local text, so the stored fingerprint
        // describes the service's copy at the moment of the acknowledgement.
        const QString baseline = fingerprint(draft, self.m_bodies);
        result = patchNewsletter(workspace, newsletter,
                                 {{RecordField::state, rawValue(LongFormState::synced)},
                                  {Key::syncedRevision, 0},
                                  {Key::remoteFingerprint, baseline},
                                  {RecordField::error, QString()}});
    };
    co_await run(action, body);
    co_return result;
}

} // namespace quillmere::newsletters
