/*
 * Keeps the connection to a Substack account: it turns the service's profile into a stored account
 * with its publications, keeps one of them as the choice, and confirms that choice before a draft
 * is touched. Account and choice are two workspace settings, and both are decoded anew at each
 * read. Connecting and disconnecting go through one runner that admits a single action at a time
 * and holds a publication lease meanwhile; selecting applies the same busy check and lease without
 * waiting. Draft operations ask for authorization first, which compares the choice with the
 * newsletter's own publication and with a freshly read profile. Changing the account or the choice
 * drops the prepared send reviews.
 */
#include "newsletters/Substack.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "platform/http/ServiceEndpoints.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QRegularExpression>

#include <algorithm>

namespace quillmere::newsletters {

namespace {

// These names serve the stored settings, and some of them also read the service's replies, so
// renaming one affects both saved data and parsing.
const QLatin1StringView keyID{"id"};
const QLatin1StringView keyName{"name"};
const QLatin1StringView keyOrigin{"origin"};
const QLatin1StringView keyUserID{"userId"};
const QLatin1StringView keyRole{"role"};
const QLatin1StringView keyPublications{"publications"};

const QString invalidRecordID = QStringLiteral("Substack returned an invalid record ID.");
// The most characters of a stored account or publication name.
constexpr qsizetype longestName = 200;
const QString couldNotVerify =
    QStringLiteral("Substack could not verify access to this publication. Sign in again and check your publication permissions.");

// Name and role are left out on purpose of this test: a renamed publication or a changed role is
// still the same connection. The user id is part of it, so the same publication reached through
// another account is not.
bool sameConnection(const SubstackPublication& a, const SubstackPublication& b)
{
    return a.id == b.id && a.userId == b.userId && a.origin == b.origin;
}

// Takes the first of name and handle that is text. An empty name still counts as text, so the
// handle is not tried then.
QString accountNameOf(const QJsonObject& profile)
{
    const QJsonValue name = profile.value(QStringLiteral("name"));
    if (name.isString())
        return name.toString();
    const QJsonValue handle = profile.value(QStringLiteral("handle"));
    if (handle.isString())
        return handle.toString();
    return QStringLiteral("Substack author");
}

} // namespace

std::optional<SubstackRole> substackRole(const QString& text) { return fromRaw<SubstackRole>(text); }

// Writes the shape that decode reads back; sync also stores it on a newsletter as the publication
// it belongs to.
QJsonObject SubstackPublication::fields() const
{
    return QJsonObject{{keyID, id}, {keyName, name}, {keyOrigin, origin}, {keyUserID, userId}, {keyRole, role}};
}

// Reads what fields() wrote. All five values must be text, and one that is missing or of another
// type rejects the whole publication instead of leaving it half filled.
std::optional<SubstackPublication> SubstackPublication::decode(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (QLatin1StringView key : {keyID, keyName, keyOrigin, keyUserID, keyRole}) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    SubstackPublication publication{object.value(keyID).toString(), object.value(keyName).toString(),
                                    object.value(keyOrigin).toString(), object.value(keyUserID).toString(),
                                    object.value(keyRole).toString()};
    // The origin is checked again on each read from storage, because request and editor addresses
    // are made by appending paths to it.
    if (!SubstackAddresses::publicationOrigin(publication.origin))
        return std::nullopt;
    return publication;
}

// Takes coverFile from the status as it is at this moment, so it has to be set there before this
// is called.
Substack Substack::of(Workspace& workspace, NewsletterStatus& status, SubstackSession& session)
{
    return Substack(workspace, status, session, NewsletterBodies::document(status.coverFile));
}

// Workspace, status and session are held by pointer and not owned, so they must outlive this
// object and the copies that running actions make of it.
Substack::Substack(Workspace& workspace, NewsletterStatus& status, SubstackSession& session, NewsletterBodies bodies,
                   Transport transport, std::function<QDateTime()> now)
    : m_workspace(&workspace)
    , m_status(&status)
    , m_session(&session)
    , m_bodies(std::move(bodies))
    , m_transport(std::move(transport))
    , m_now(std::move(now))
{
    // The default captures the session pointer, not `this`. Actions copy the whole object, and a
    // captured `this` would still point at the original after that was gone.
    if (!m_transport) {
        SubstackSession* target = m_session;
        m_transport = [target](QString method, QString address, std::optional<QJsonObject> body) {
            return target->request(std::move(method), std::move(address), std::move(body));
        };
    }
    if (!m_now) {
        Workspace* target = m_workspace;
        m_now = [target] { return target->now(); };
    }
}

// Brings an id from the service or from storage to one form, text of 1 to 24 digits. The number 42
// and the text "42" both give "42"; a missing value leaves the text empty and throws. Callers put
// the result into request paths and compare ids as text.
QString Substack::remoteID(const QJsonValue& value)
{
    QString text;
    if (value.isString()) {
        text = value.toString();
    } else if (value.isDouble()) {
        // Only a whole number has a plain decimal text; 1.5, -1 or 1e30 fail the pattern below.
        const qint64 whole = value.toInteger(-1);
        text = whole >= 0 ? QString::number(whole) : QStringLiteral("-");
    }
    // The pattern ends in \z because $ would also accept a newline after the last digit.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,24}\\z"));
    if (!digits.match(text).hasMatch())
        throw WorkspaceError(invalidRecordID);
    return text;
}

// Lists the publications in a profile that have a known role and a usable address. Entries lacking
// either are skipped, but an invalid user id, or an invalid publication id in an entry that passed
// those checks, throws and ends the whole listing.
QList<SubstackPublication> Substack::publications(const QJsonObject& profile)
{
    const QString userID = remoteID(profile.value(QStringLiteral("id")));
    QList<SubstackPublication> result;
    for (const QJsonValue& entryValue : profile.value(QStringLiteral("publicationUsers")).toArray()) {
        const QJsonObject entry = entryValue.toObject();
        const QJsonValue role = entry.value(keyRole);
        if (!role.isString() || !substackRole(role.toString()))
            continue;
        const QJsonValue publicationValue = entry.value(QStringLiteral("publication"));
        if (!publicationValue.isObject())
            continue;
        const QJsonObject publication = publicationValue.toObject();
        const QJsonValue subdomain = publication.value(QStringLiteral("subdomain"));
        if (!subdomain.isString())
            continue;
        // The subdomain is lowercased because the origin check accepts lowercase only: "MyNews"
        // gives the host label "mynews". The check after it drops an entry whose subdomain is not
        // a single plain label. The fallback name keeps the original capitals.
        const QString origin = QStringLiteral("https://") + subdomain.toString().toLower() + QLatin1Char('.')
            + SubstackAddresses::mainHost();
        const QString fallbackName = subdomain.toString();
        if (!SubstackAddresses::publicationOrigin(origin))
            continue;
        const QJsonValue name = publication.value(keyName);
        result.append({remoteID(publication.value(keyID)),
                       unicodeText::leadingCharacters(name.isString() ? name.toString() : fallbackName, longestName), origin, userID,
                       role.toString()});
    }
    return result;
}

// Asks the service's main host, not a publication. No member is used after the wait, so this needs
// no copy of the object, unlike the longer coroutines here.
QCoro::Task<QJsonObject> Substack::profile() const
{
    const QString address = ServiceEndpoints::address(ServiceEndpoints::Service::substack,
                                                      QStringLiteral("/api/v1/user/profile/self"))
                                .toString(QUrl::FullyEncoded);
    const QString method = QStringLiteral("GET");
    const std::optional<QJsonObject> none;
    const QJsonObject profile = co_await m_transport(method, address, none);
    co_return profile;
}

// Called once the changed settings have been stored, so a change that fails leaves the prepared
// reviews in place.
void Substack::forgetReviews() const { m_status->substackReviews().clear(); }

// Wraps an action: refuse if one is running, claim the publication, raise the busy flag, run the
// body, then undo both whether or not it failed. `self` and `body` are references, so the caller
// must keep them alive until this finishes; callers hold them as locals while they wait.
QCoro::Task<void> Substack::run(const Substack& self, const Body& body)
{
    if (self.m_status->substackBusy())
        throw WorkspaceError(QStringLiteral("Wait for the current Substack action."));
    // Claimed before the flag is raised: if the claim throws, the flag has not been touched and
    // cannot stay stuck. The optional lets the lease be given back by hand before the failure is
    // thrown on.
    std::optional<PublicationLease> lease(self.m_workspace->claimPublication());
    self.m_status->setSubstackBusy(true);
    std::exception_ptr failure;
    try {
        // Inside the try, so a failure to catch up also lowers the flag and returns the lease.
        self.m_workspace->catchUp();
        co_await body(self);
    } catch (...) {
        failure = std::current_exception();
    }
    self.m_status->setSubstackBusy(false);
    lease.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// Reads the profile first and stores only when it lists at least one usable publication, so a
// failed or empty answer leaves the earlier connection's settings as they were.
QCoro::Task<void> Substack::connect() const
{
    const Substack action = *this;
    const Body body = [](const Substack& self) -> QCoro::Task<void> {
        const QJsonObject profile = co_await self.profile();
        const QList<SubstackPublication> found = publications(profile);
        if (found.isEmpty())
            throw WorkspaceError(QStringLiteral("This account has no Substack publications you can edit."));
        const std::optional<SubstackPublication> previous = self.selected();
        QJsonArray stored;
        for (const SubstackPublication& publication : found)
            stored.append(publication.fields());
        // The earlier choice survives only if the same connection is in the new list, and then
        // with its newly read name and role. Otherwise null is stored and the writer has to choose
        // again.
        QJsonValue choice = QJsonValue::Null;
        if (previous) {
            for (const SubstackPublication& publication : found) {
                if (sameConnection(publication, *previous)) {
                    choice = publication.fields();
                    break;
                }
            }
        }
        // The list is not empty here, and publications() gives each entry the profile's user id,
        // so the first one speaks for the account.
        const QJsonObject account{{keyName, unicodeText::leadingCharacters(accountNameOf(profile), longestName)},
                                  {keyUserID, found.front().userId},
                                  {keyPublications, stored}};
        Workspace& workspace = *self.m_workspace;
        workspace.withChanges([&] {
            workspace.set(QString::fromLatin1(accountSetting), account);
            workspace.set(QString::fromLatin1(publicationSetting), choice);
        });
        self.forgetReviews();
    };
    co_await run(action, body);
}

// An empty id clears the choice. Any other must be in the stored list; the service is not asked.
// Nothing here waits, so the busy flag is only checked, not raised, and the lease is held until
// the function returns.
void Substack::select(const QString& publicationID) const
{
    if (m_status->substackBusy())
        throw WorkspaceError(QStringLiteral("Wait for the current Substack action."));
    PublicationLease lease = m_workspace->claimPublication();
    m_workspace->withChanges([&] {
        QJsonValue choice = QJsonValue::Null;
        if (!publicationID.isEmpty()) {
            const QList<SubstackPublication> listed = publications();
            const auto found = std::find_if(listed.cbegin(), listed.cend(),
                                            [&](const SubstackPublication& publication) { return publication.id == publicationID; });
            // Thrown before set is reached, so an unknown id does not replace the earlier choice.
            if (found == listed.cend())
                throw WorkspaceError(QStringLiteral("Choose a publication from this Substack account."));
            choice = found->fields();
        }
        m_workspace->set(QString::fromLatin1(publicationSetting), choice);
    });
    forgetReviews();
}

// The sign-in is cleared before the settings. If clearing it fails, account and choice stay stored
// and the action can be tried again.
QCoro::Task<void> Substack::disconnect() const
{
    const Substack action = *this;
    const Body body = [](const Substack& self) -> QCoro::Task<void> {
        // The sign-in is gone from here on, even when storing the settings fails.
        co_await self.m_session->clear();
        Workspace& workspace = *self.m_workspace;
        workspace.withChanges([&] {
            workspace.set(QString::fromLatin1(accountSetting), QJsonValue::Null);
            workspace.set(QString::fromLatin1(publicationSetting), QJsonValue::Null);
        });
        self.forgetReviews();
    };
    co_await run(action, body);
}

// Compares the stored account and choice with the profile the service gives now. It stores
// nothing, and it does not go through run, so it takes no lease and can work while another action
// is busy.
QCoro::Task<void> Substack::checkConnection() const
{
    const Substack self = *this;
    const QJsonObject account = self.m_workspace->settings().value(QString::fromLatin1(accountSetting)).toObject();
    // Read before the request: without a stored account there is no user id, and remoteID throws
    // before the service is asked.
    const QString storedUser = remoteID(account.value(keyUserID));
    const std::optional<SubstackPublication> choice = self.selected();
    const QJsonObject profile = co_await self.profile();
    if (remoteID(profile.value(QStringLiteral("id"))) != storedUser)
        throw WorkspaceError(QStringLiteral(
            "Substack is signed into a different account. Sign in again to confirm which account to use."));
    const QList<SubstackPublication> found = publications(profile);
    if (found.isEmpty())
        throw WorkspaceError(couldNotVerify);
    // With nothing chosen, the right account with at least one usable publication is enough.
    if (!choice)
        co_return;
    if (std::none_of(found.cbegin(), found.cend(),
                     [&](const SubstackPublication& publication) { return sameConnection(publication, *choice); }))
        throw WorkspaceError(couldNotVerify);
}

QString Substack::accountName() const
{
    const QJsonValue name = m_workspace->settings().value(QString::fromLatin1(accountSetting)).toObject().value(keyName);
    return name.isString() ? name.toString() : QString();
}

// Reads the stored list, unlike the overload that takes a profile. Entries that no longer decode
// are skipped, and without an account the list is empty.
QList<SubstackPublication> Substack::publications() const
{
    QList<SubstackPublication> result;
    const QJsonObject account = m_workspace->settings().value(QString::fromLatin1(accountSetting)).toObject();
    for (const QJsonValue& value : account.value(keyPublications).toArray()) {
        if (std::optional<SubstackPublication> publication = SubstackPublication::decode(value))
            result.append(*publication);
    }
    return result;
}

// Gives nothing when no publication is chosen, and also when the stored choice no longer decodes.
std::optional<SubstackPublication> Substack::selected() const
{
    return SubstackPublication::decode(m_workspace->settings().value(QString::fromLatin1(publicationSetting)));
}

// Built from the publication stored on the newsletter, not from the current choice, so the link
// stays right after another one is selected. A missing or malformed id gives no address instead of
// an exception.
std::optional<QUrl> Substack::editorURL(const WorkspaceRecord& newsletter)
{
    const std::optional<SubstackPublication> publication =
        SubstackPublication::decode(newsletter.fields.value(QStringLiteral("publication")));
    if (!publication)
        return std::nullopt;
    try {
        const QString id = remoteID(newsletter.fields.value(QStringLiteral("remoteId")));
        return QUrl(QString(publication->origin + QStringLiteral("/publish/post/") + id));
    } catch (const WorkspaceError&) {
        return std::nullopt;
    }
}

// Text that names no known audience gets the same label as everyone.
QString Substack::audienceLabel(const QString& audience)
{
    switch (fromRaw<SubstackAudience>(audience).value_or(SubstackAudience::everyone)) {
    case SubstackAudience::onlyPaid:
        return QStringLiteral("Paid subscribers");
    case SubstackAudience::founding:
        return QStringLiteral("Founding members");
    case SubstackAudience::everyone:
        break;
    }
    return QStringLiteral("Everyone");
}

// Only a stored true means email; a missing value reads as false. sync sends this result and
// matches() compares the draft with it, so both follow the same rule.
bool Substack::emails(const WorkspaceRecord& newsletter)
{
    const QJsonValue value = newsletter.fields.value(RecordField::sendEmail);
    return value.isBool() && value.toBool();
}

// Returns the publication to work with, or throws. The two local checks come first, so a missing
// or wrong choice is reported without a request.
QCoro::Task<SubstackPublication> Substack::authorized(WorkspaceRecord newsletter) const
{
    const Substack self = *this;
    const std::optional<SubstackPublication> choice = self.selected();
    if (!choice)
        throw WorkspaceError(QStringLiteral("Choose a publication in Connections."));
    const QJsonValue bound = newsletter.fields.value(QStringLiteral("publication"));
    // A newsletter is bound once a sync has stored its publication. Until then the current choice
    // decides.
    if (bound.isObject()) {
        // A binding that does not decode is refused like a different one. Treating it as unbound
        // would let a linked newsletter go to another publication.
        const std::optional<SubstackPublication> original = SubstackPublication::decode(bound);
        if (!original || !sameConnection(*original, *choice))
            throw WorkspaceError(QStringLiteral("Choose this newsletter\u2019s original publication in Connections."));
    }
    const QJsonObject profile = co_await self.profile();
    const QList<SubstackPublication> found = publications(profile);
    // Returns the entry just read, not the stored choice, so its name and role are current.
    for (const SubstackPublication& publication : found) {
        if (sameConnection(publication, *choice))
            co_return publication;
    }
    throw WorkspaceError(QStringLiteral("Reconnect Substack and check your account\u2019s publication permissions."));
}

// The service's body may be JSON text or an already structured value. Text is parsed, so the text
// {"type":"doc"} and the object it describes give the same value to fingerprint() and matches(). A
// missing field throws, while an explicit null is returned as null.
QJsonValue Substack::body(const QJsonObject& draft)
{
    if (!draft.contains(QStringLiteral("draft_body")))
        throw WorkspaceError(QStringLiteral("Substack returned an unreadable draft."));
    const QJsonValue value = draft.value(QStringLiteral("draft_body"));
    if (!value.isString())
        return value;
    const std::optional<QJsonValue> parsed = json::parseValue(value.toString().toUtf8());
    if (!parsed)
        throw WorkspaceError(QStringLiteral("Substack returned an unreadable draft."));
    return *parsed;
}

} // namespace quillmere::newsletters
