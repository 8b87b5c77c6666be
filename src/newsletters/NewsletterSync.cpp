// Draft sync: a newsletter put on Substack as a draft, created the first time and updated after,
// confirmed by reading it back; and the draft helpers the send, refresh and cancel share.

#include "newsletters/Substack.h"

#include "base/IsoTime.h"
#include "base/Json.h"
#include "base/PosixFile.h"
#include "model/LongFormState.h"
#include "newsletters/NewsletterDocument.h"
#include "newsletters/NewsletterKeys.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <cerrno>

namespace quillmere::newsletters {

namespace {

namespace Key = NewsletterKey;

namespace Draft {
const QLatin1StringView id{"id"};
const QLatin1StringView title{"draft_title"};
const QLatin1StringView subtitle{"draft_subtitle"};
const QLatin1StringView bylines{"draft_bylines"};
const QLatin1StringView body{"draft_body"};
const QLatin1StringView audience{"audience"};
const QLatin1StringView type{"type"};
const QLatin1StringView sendEmail{"should_send_email"};
const QLatin1StringView sectionChosen{"section_chosen"};
const QLatin1StringView section{"draft_section_id"};
const QLatin1StringView cover{"cover_image"};
const QLatin1StringView updatedAt{"draft_updated_at"};
const QLatin1StringView lastUpdatedAt{"last_updated_at"};
const QLatin1StringView published{"is_published"};
const QLatin1StringView triggerAt{"trigger_at"};
const QLatin1StringView schedules{"postSchedules"};
const QLatin1StringView slug{"slug"};
const QLatin1StringView postDate{"post_date"};
} // namespace Draft

// The collection path: a POST here creates a draft, while a path with an id appended reads or
// updates that one draft.
const QLatin1StringView draftsPath{"/api/v1/drafts"};
const QString placeholderTitle = QStringLiteral("Untitled newsletter");
const QString invalidAddress = QStringLiteral("The Substack publication address is invalid.");
const QString differsInSubstack = QStringLiteral("The draft changed in Substack. Open its editor and review the changes.");
const QString readBackDiffers = QStringLiteral("The Substack draft differs from this newsletter. Check its editor.");
const QString contentDiffers = QStringLiteral("The Substack content differs from this local copy. Open its editor to review.");
const QString coverRefused = QStringLiteral("Use a PNG, JPEG or WebP newsletter cover up to 30 MB.");
// This is 2^53 - 1. Up to here a reader that keeps JSON numbers as doubles holds every whole
// number exactly, so the author id sent in the bylines cannot be rounded to another one.
constexpr qint64 largestAuthorID = 9'007'199'254'740'991;
// Counted in bytes, with decimal megabytes to agree with the "30 MB" in coverRefused; change the
// two together.
constexpr qint64 largestCover = 30'000'000;

// A missing, null or non-string value reads as empty text, so a draft whose subtitle is null
// compares equal to a newsletter with an empty subtitle.
QString textOrEmpty(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

// QJsonObject::value gives Undefined for an absent key. Null in its place makes a field the
// service leaves out hash like one it sends as null.
QJsonValue valueOrNull(const QJsonObject& object, QLatin1StringView key)
{
    return object.contains(key) ? object.value(key) : QJsonValue(QJsonValue::Null);
}

// The picture type of the bytes when they open as a picture: the content decides, not a name, and
// a file that only starts like a picture (its header unreadable) has none.
std::optional<QString> pictureType(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    // The format name alone is not enough: the dimensions must be readable too, and a picture with
    // a width or height of zero is refused.
    if (!reader.canRead() || !reader.size().isValid() || reader.size().isEmpty())
        return std::nullopt;
    if (format == "png")
        return QStringLiteral("image/png");
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("image/jpeg");
    if (format == "webp")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

} // namespace

// Checks the joined text, not the origin alone, so whatever the path adds is covered as well.
// Callers go through here before handing a publication address to the transport, and a refused
// address throws before anything is sent.
QString Substack::serviceAddress(const SubstackPublication& publication, const QString& path)
{
    const QString address = publication.origin + path;
    if (!SubstackAddresses::host(address))
        throw WorkspaceError(invalidAddress);
    return address;
}

// Gives a copy of the record as it is now. It throws when the newsletter is gone, so callers need
// no empty case.
WorkspaceRecord Substack::record(const QString& id) const
{
    // Read by its id: a sync never reads every record for its one newsletter.
    if (std::optional<WorkspaceRecord> found = listedRecordOf(*m_workspace, RecordKind::newsletter, id))
        return std::move(*found);
    throw WorkspaceError(QStringLiteral("This newsletter is no longer available."));
}

// An empty id gives the path for creating: "" becomes "/api/v1/drafts" and "42" becomes
// "/api/v1/drafts/42". A stored id passes through remoteID first, so text other than digits throws
// here instead of ending up in a request path.
QString Substack::draftPath(const QString& id)
{
    if (id.isEmpty())
        return draftsPath;
    return QString(draftsPath + QLatin1Char('/') + remoteID(id));
}

// Reads one draft and accepts the answer only when it carries the id that was asked for. Both ids
// are compared as remoteID's text, so a reply with the number 42 matches the stored "42".
QCoro::Task<QJsonObject> Substack::remote(SubstackPublication publication, QString id) const
{
    // The object this was called on may be gone when the coroutine resumes. The copy lives in the
    // coroutine's frame, and the parameters are taken by value for the same reason.
    const Substack self = *this;
    const QString checked = remoteID(id);
    const QString address = serviceAddress(publication, draftPath(checked));
    // Named values only inside co_await expressions: GCC 12 mishandles temporaries there.
    const QString method = QStringLiteral("GET");
    const std::optional<QJsonObject> none;
    const QJsonObject draft = co_await self.m_transport(method, address, none);
    if (remoteID(draft.value(Draft::id)) != checked)
        throw WorkspaceError(QStringLiteral("Substack returned a different draft."));
    co_return draft;
}

// Only a JSON true counts; a missing field, null or the number 1 means not published.
bool Substack::isPublished(const QJsonObject& draft)
{
    const QJsonValue value = draft.value(Draft::published);
    return value.isBool() && value.toBool();
}

// Looks for the send time in trigger_at first and, when that is not text, in the first entry of
// postSchedules. Later entries are not looked at. Text that neither parse below accepts gives
// nothing, the same result as a draft without a schedule.
std::optional<QDateTime> Substack::schedule(const QJsonObject& draft)
{
    QJsonValue text = draft.value(Draft::triggerAt);
    if (!text.isString()) {
        const QJsonArray schedules = draft.value(Draft::schedules).toArray();
        text = (!schedules.isEmpty() && schedules.first().isObject()) ? schedules.first().toObject().value(Draft::triggerAt)
                                                                      : QJsonValue();
    }
    if (!text.isString())
        return std::nullopt;
    if (std::optional<QDateTime> plain = isotime::parse(text.toString(), false, isotime::Zone::utcOrOffset))
        return plain;
    return isotime::parse(text.toString(), true, isotime::Zone::utcOrOffset);
}

// Binds the body functions to NewsletterDocument, so the sync code handles bodies as plain JSON
// values. Only coverFile comes from the caller; it may be empty, which uploadCover checks before
// calling it.
NewsletterBodies NewsletterBodies::document(CoverFile coverFile)
{
    NewsletterBodies bodies;
    bodies.parse = [](const QString& markdown) -> QJsonValue { return NewsletterDocument::parse(markdown); };
    bodies.canonical = [](const QJsonValue& value) { return NewsletterDocument::canonical(value).toUtf8(); };
    bodies.withLeadingCover = [](const QJsonValue& document, const QString& url, const QString& title) -> QJsonValue {
        return NewsletterDocument::withLeadingCover(document.toObject(), url, title);
    };
    bodies.coverFile = std::move(coverFile);
    return bodies;
}

// Hashes the parts of a draft whose change in Substack must stop an overwrite. sync stores the
// result and compares it before the next update. The parts are told apart by position alone, so
// adding, dropping or reordering one makes stored fingerprints disagree with drafts nobody
// touched. Slug, bylines and update time are left out, so a change in them does not count as an
// edit. Throws when the draft has no readable body.
QString Substack::fingerprint(const QJsonObject& draft, const NewsletterBodies& bodies)
{
    const QJsonArray parts{valueOrNull(draft, Draft::title),
                           textOrEmpty(draft.value(Draft::subtitle)),
                           body(draft),
                           valueOrNull(draft, Draft::audience),
                           valueOrNull(draft, Draft::sendEmail),
                           valueOrNull(draft, Draft::cover),
                           valueOrNull(draft, Draft::section)};
    return QString::fromLatin1(QCryptographicHash::hash(bodies.canonical(parts), QCryptographicHash::Sha256).toHex());
}

// The newsletter's revision as a whole number. 7 gives 7, while 7.5, the text "7" and a missing
// field give 0.
qint64 Substack::revision(const WorkspaceRecord& newsletter)
{
    const QJsonValue value = newsletter.fields.value(RecordField::revision);
    return (value.isDouble() && value.toDouble() == double(value.toInteger())) ? value.toInteger() : 0;
}

// A newsletter is up to date only when all of these hold: its state is synced, it has a remote id,
// the revision last synced is the current one, and a cover image, if it has one, has an embedded
// address. With syncedRevision 3 and revision 4 the answer is true.
bool Substack::needsSync(const WorkspaceRecord& newsletter)
{
    const QJsonValue synced = newsletter.fields.value(Key::syncedRevision);
    // Checked apart from the value because toInteger() turns a missing field into 0, which would
    // otherwise equal the 0 that revision() gives a newsletter without one.
    const bool syncedIsInteger = synced.isDouble() && synced.toDouble() == double(synced.toInteger());
    return !(newsletter.longFormState() == LongFormState::synced && !newsletter[Key::remoteId].isEmpty()
             && syncedIsInteger && synced.toInteger() == revision(newsletter)
             && (!newsletter.fields.value(Key::coverImage).isObject() || !newsletter[Key::embeddedCoverURL].isEmpty()));
}

// Compares the local newsletter with a draft field by field, cheapest first and the body last.
// `document` is the body to expect when the caller already has it; without it the body is rebuilt
// from the stored text. Throws when the draft's body is missing or unreadable.
bool Substack::matches(const WorkspaceRecord& newsletter, const QJsonObject& draft,
                       const std::optional<QJsonValue>& document) const
{
    const QJsonValue title = draft.value(Draft::title);
    if (!title.isString() || title.toString() != newsletter.title())
        return false;
    if (textOrEmpty(draft.value(Draft::subtitle)) != newsletter[RecordField::subtitle])
        return false;
    const QJsonValue audience = draft.value(Draft::audience);
    if (!audience.isString() || audience.toString() != newsletter[RecordField::audience])
        return false;
    // A draft without this flag does not match, even when the newsletter sends no email: unlike
    // emails(), which reads a missing local value as false, this needs a real boolean.
    const QJsonValue sendEmail = draft.value(Draft::sendEmail);
    if (!sendEmail.isBool() || sendEmail.toBool() != emails(newsletter))
        return false;
    QJsonValue expected;
    if (document) {
        expected = *document;
    } else {
        // Rebuilds what sync would have sent. The cover goes in at the front with the address
        // stored at the last sync; without it a draft with a cover would differ from its own
        // newsletter.
        expected = m_bodies.parse(newsletter[RecordField::body]);
        const QString cover = newsletter[Key::embeddedCoverURL];
        if (!cover.isEmpty())
            expected = m_bodies.withLeadingCover(expected, cover, newsletter.title());
    }
    return m_bodies.canonical(body(draft)) == m_bodies.canonical(expected);
}

// Stores on the newsletter what a draft read from Substack shows: its state, times, post address
// and whether its content still agrees with the local copy. The local text is not changed.
WorkspaceRecord Substack::recordRemote(const WorkspaceRecord& newsletter, const QJsonObject& draft,
                                       const SubstackPublication& publication) const
{
    const std::optional<QDateTime> scheduled = schedule(draft);
    const bool published = isPublished(draft);
    bool same = false;
    // A body that cannot be read counts as different content, so the draft's state is still
    // recorded instead of the whole update failing.
    try {
        same = matches(newsletter, draft, std::nullopt);
    } catch (const std::exception&) {
        same = false;
    }
    const QString slug = textOrEmpty(draft.value(Draft::slug));
    static const QRegularExpression slugPattern(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9-]*$"));
    // Published wins over scheduled: a draft that carries both a publish flag and a send time is
    // recorded as published.
    const LongFormState state = published ? LongFormState::published
        : scheduled                       ? LongFormState::scheduled
                                          : LongFormState::synced;
    // Values that no longer apply are written as empty text, which clears what an earlier call
    // stored. When the content differs, the old fingerprint stays. Taking the new one would make
    // the next sync see an unchanged draft and overwrite the edit made in Substack.
    const QJsonObject patch{
        {RecordField::state, rawValue(state)},
        {Key::scheduledAt, scheduled ? workspaceTimestamp(*scheduled) : QString()},
        {RecordField::publishedAt, published ? textOrEmpty(draft.value(Draft::postDate)) : QString()},
        {Key::postUrl, (published && slugPattern.match(slug).hasMatch()) ? QString(publication.origin + QStringLiteral("/p/") + slug)
                                                                         : QString()},
        {Key::remoteFingerprint, same ? fingerprint(draft, m_bodies) : newsletter[Key::remoteFingerprint]},
        {RecordField::error, same ? QString() : contentDiffers},
    };
    return patchNewsletter(*m_workspace, newsletter, patch);
}

// Finds the cover file, reads it within the size limit, checks its type, posts it and returns the
// address the service gave it. It does not touch the newsletter record, and sync calls it before
// marking the newsletter as syncing, so a failure here leaves the record as it was.
QCoro::Task<QString> Substack::uploadCover(WorkspaceRecord newsletter, SubstackPublication publication) const
{
    const Substack self = *this;
    std::optional<QString> file;
    if (self.m_bodies.coverFile)
        file = self.m_bodies.coverFile(*self.m_workspace, newsletter);
    if (!file)
        throw WorkspaceError(QStringLiteral("The newsletter cover image is unavailable."));
    // Read without following a link; the size is checked before the contents are kept.
    const posix::RegularFile read = posix::readRegularFile(QFile::encodeName(*file), largestCover);
    switch (read.outcome) {
    case posix::RegularFile::Outcome::read:
        break;
    case posix::RegularFile::Outcome::notRegular:
    case posix::RegularFile::Outcome::tooLarge:
        throw WorkspaceError(coverRefused);
    case posix::RegularFile::Outcome::failed:
        // A symbolic link is refused as any other unfit cover is, not as a file that is missing.
        if (read.error == ELOOP)
            throw WorkspaceError(coverRefused);
        throw WorkspaceError(QStringLiteral("The newsletter cover image could not be read."));
    }
    // The declared type comes from the bytes, so a misnamed file is sent as what it is, and one
    // that is empty or of another type ends in the same refusal.
    const std::optional<QString> type = pictureType(read.bytes);
    if (read.bytes.isEmpty() || !type)
        throw WorkspaceError(coverRefused);
    const QString address = serviceAddress(publication, QStringLiteral("/api/v1/image"));
    // The picture travels inside the JSON body as a data address. Base64 turns 3 bytes into 4
    // characters, so a cover of 30,000,000 bytes becomes 40,000,000 characters, all held in
    // memory.
    const QString image = QStringLiteral("data:") + *type + QStringLiteral(";base64,") + QString::fromLatin1(read.bytes.toBase64());
    const QJsonObject body{{QStringLiteral("image"), image}};
    const QString method = QStringLiteral("POST");
    const std::optional<QJsonObject> payload = body;
    const QJsonObject reply = co_await self.m_transport(method, address, payload);
    const QJsonValue url = reply.value(RecordField::url);
    // The reply's address is about to be written into the draft and its body, so it is accepted
    // only when it passes the picture address check.
    if (!url.isString() || !SubstackAddresses::coverImage(url.toString()))
        throw WorkspaceError(QStringLiteral("Substack did not return a valid cover image address."));
    // One encoded spelling is returned for the request, the body and the stored address alike. The
    // read-back in sync compares the cover address as text, so two spellings would count as a
    // difference.
    co_return QUrl(url.toString(), QUrl::StrictMode).toString(QUrl::FullyEncoded);
}

// Marks the newsletter uncertain with a description of the failure, then throws that failure on.
// It does not return normally, and sync relies on this: after a failed link there is no id to go
// on with. `failure` must hold an exception.
void Substack::failUncertain(const WorkspaceRecord& newsletter, const std::exception_ptr& failure) const
{
    patchNewsletter(*m_workspace, newsletter,
                    {{RecordField::state, rawValue(LongFormState::uncertain)},
                     {RecordField::error, errorDescription(failure, QStringLiteral("Substack did not confirm the request. Check its editor before trying again."))}});
    std::rethrow_exception(failure);
}

// Works in four stages: checks and the cover upload, which leave the newsletter record alone; the
// create or update request; linking the newsletter to the draft id; and reading the draft back.
// What a failure leaves on the newsletter depends on the stage it happens in.
QCoro::Task<WorkspaceRecord> Substack::sync(QString newsletterID) const
{
    WorkspaceRecord result;
    const Substack action = *this;
    // The body returns nothing, so the finished record leaves through `result`. That variable, the
    // lambda with its captures and the copied object all live in this coroutine's frame until run
    // has finished, which the references to them need.
    const Body body = [&result, newsletterID](const Substack& self) -> QCoro::Task<void> {
        Workspace& workspace = *self.m_workspace;
        // Read inside the body because run has by then claimed the publication and caught the
        // workspace up; a record read earlier could be out of date.
        const WorkspaceRecord start = self.record(newsletterID);
        const std::optional<LongFormState> before = start.longFormState();
        if (!isEditable(before) || start[RecordField::body].trimmed().isEmpty()
            || start[RecordField::title] == placeholderTitle)
            throw WorkspaceError(QStringLiteral(
                "Save a title and body, and check the draft\u2019s status in Substack before syncing."));
        QJsonValue document = self.m_bodies.parse(start[RecordField::body]);
        const SubstackPublication publication = co_await self.authorized(start);
        // The id was accepted with up to 24 digits, more than a qint64 can hold, so the conversion
        // itself can fail. The bylines carry it as a number, not as text.
        bool parsed = false;
        const qint64 author = publication.userId.toLongLong(&parsed);
        if (!parsed || author < 0 || author > largestAuthorID)
            throw WorkspaceError(QStringLiteral("Substack returned an unsupported author ID."));
        // The stored id decides between updating and creating. The path is built here so that a
        // malformed stored id throws while the newsletter is still unchanged.
        const QString storedID = start[Key::remoteId];
        const QString path = draftPath(storedID);
        const bool updating = !storedID.isEmpty();

        // Section and cover are sent as explicit nulls, not left out. The cover is replaced below
        // when there is one, and the read-back later compares against the value kept in this
        // object.
        QJsonObject request{
            {Draft::title, start[RecordField::title]},
            {Draft::subtitle, start[RecordField::subtitle]},
            {Draft::bylines, QJsonArray{QJsonObject{{QStringLiteral("id"), author}, {QStringLiteral("is_guest"), false}}}},
            {Draft::audience, start[RecordField::audience]},
            {Draft::type, QStringLiteral("newsletter")},
            {Draft::sendEmail, emails(start)},
            {Draft::sectionChosen, true},
            {Draft::section, QJsonValue::Null},
            {Draft::cover, QJsonValue::Null},
        };
        if (updating) {
            const QJsonObject current = co_await self.remote(publication, storedID);
            // The update replaces the draft's content, so it goes ahead only if the draft is
            // neither published nor scheduled and still has the fingerprint stored earlier. With
            // no stored fingerprint the comparison fails and the update stops.
            if (isPublished(current) || schedule(current) || fingerprint(current, self.m_bodies) != start[Key::remoteFingerprint])
                throw WorkspaceError(differsInSubstack);
            // Hands back the update time just read, tying the request to the copy the checks above
            // were made on. When the draft has no such time, none is made up.
            if (current.contains(Draft::updatedAt))
                request.insert(Draft::lastUpdatedAt, current.value(Draft::updatedAt));
        }
        QString coverURL;
        // The cover is uploaded anew at each sync, and the one address returned serves both as the
        // draft's cover field and as the leading picture of the body.
        if (start.fields.value(Key::coverImage).isObject()) {
            coverURL = co_await self.uploadCover(start, publication);
            request.insert(Draft::cover, coverURL);
            document = self.m_bodies.withLeadingCover(document, coverURL, start.title());
        }
        // The body is JSON text inside the JSON request; Substack::body() undoes this when a draft
        // is read.
        request.insert(Draft::body, QString::fromUtf8(self.m_bodies.canonical(document)));

        // Marked only now, when nothing but the request itself remains. Later patches build on the
        // record this returns, not on `start`.
        const WorkspaceRecord syncing = patchNewsletter(
            workspace, start, {{RecordField::state, rawValue(LongFormState::syncing)}, {RecordField::error, QString()}});

        // After this point every failure is stored on the newsletter before it is passed on.
        QJsonObject reply;
        try {
            const QString address = serviceAddress(publication, path);
            QString method = QStringLiteral("POST");
            if (updating)
                method = QStringLiteral("PUT");
            const std::optional<QJsonObject> payload = request;
            reply = co_await self.m_transport(method, address, payload);
        } catch (const std::exception& failure) {
            const auto* requestError = dynamic_cast<const SubstackRequestError*>(&failure);
            // A failed update always counts as uncertain, since the existing draft may already
            // have been changed. A failed creation does so only when the transport says it may
            // have taken effect; otherwise the newsletter goes back to the state it had before.
            const bool uncertain = updating || (requestError && requestError->uncertain());
            // Plain statements: GCC 12 mishandles conditional expressions of class type in coroutines.
            QString state = rawValue(*before);
            if (uncertain)
                state = rawValue(LongFormState::uncertain);
            QJsonObject patch;
            patch.insert(RecordField::state, state);
            patch.insert(RecordField::error, errorDescription(failure));
            patchNewsletter(workspace, syncing, patch);
            throw;
        }

        WorkspaceRecord linked;
        QString id;
        try {
            // An update whose reply has no id falls back to the stored one. For a creation that
            // fallback is empty text, which remoteID refuses, so the newsletter becomes uncertain:
            // a draft may exist that it cannot name.
            QJsonValue replyID(storedID);
            if (reply.contains(Draft::id))
                replyID = reply.value(Draft::id);
            id = remoteID(replyID);
            // An update answered for another draft is never taken as a new link: the newsletter
            // keeps its draft and waits for the writer to check.
            if (updating && id != storedID)
                throw WorkspaceError(QStringLiteral("Substack returned a different draft."));
            // The link is stored before the read-back. If confirming fails, the newsletter still
            // knows its draft, and a later sync updates that draft instead of creating a second
            // one.
            linked = patchNewsletter(workspace, syncing,
                                     {{Key::remoteId, id},
                                      {Key::publication, publication.fields()},
                                      {Key::editUrl, QString(publication.origin + QStringLiteral("/publish/post/") + id)}});
        } catch (...) {
            self.failUncertain(syncing, std::current_exception());
        }

        std::exception_ptr confirmFailure;
        try {
            const QJsonObject back = co_await self.remote(publication, id);
            const QJsonValue sentCover = request.value(Draft::cover);
            const QJsonValue backCover = back.value(Draft::cover);
            // Covers agree when both are the same text or when neither is text, so a null that was
            // sent matches a field missing from the reply.
            const bool coversAgree = sentCover.isString() == backCover.isString()
                && (!sentCover.isString() || sentCover.toString() == backCover.toString());
            // The document just sent is passed in because `linked` still holds the cover address
            // of the previous sync; a rebuild from it would not contain the new upload.
            if (isPublished(back) || schedule(back) || !coversAgree || !self.matches(linked, back, document))
                throw WorkspaceError(readBackDiffers);
            // The fingerprint is taken from the draft as read back, not from the request, so the
            // next update compares one service copy with another. Without a cover, coverURL is
            // empty and clears an earlier address.
            result = patchNewsletter(workspace, linked,
                                     {{RecordField::state, rawValue(LongFormState::synced)},
                                      {Key::syncedRevision, revision(linked)},
                                      {Key::remoteFingerprint, fingerprint(back, self.m_bodies)},
                                      {Key::embeddedCoverURL, coverURL},
                                      {RecordField::error, QString()}});
        } catch (...) {
            confirmFailure = std::current_exception();
        }
        // A draft whose read-back differs stays linked and "uncertain": acknowledging it takes
        // Substack's copy as the new baseline.
        if (confirmFailure)
            self.failUncertain(linked, confirmFailure);
    };
    // run throws on any failure, so the line after it is reached only with a confirmed record in
    // `result`.
    co_await run(action, body);
    co_return result;
}

} // namespace quillmere::newsletters
