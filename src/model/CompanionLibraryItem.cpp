/*
 * Converts the companion library's values to and from JSON and applies the few rules they carry.
 * Each `encode` writes one object and its `decode` reads the same keys back; nested values such as
 * revisions, requests and models go through their own pair. Decoding doesn't apply the value
 * rules: `valid` and `hours` are separate calls on the finished value, and `indexEntry` makes the
 * slim copy of an item on request. Nothing is shared between calls except the two compiled
 * patterns in `valid`.
 */
#include "model/CompanionLibraryItem.h"


#include <QRegularExpression>

#include <algorithm>

namespace quillmere {

using json::CompanionJsonWriter;
using json::JsonNode;

namespace {


} // namespace

// --- RevisionRequest --------------------------------------------------------------------

void CompanionLibraryRevisionRequest::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"text", text);
    json::optionalField(w, u"date", date);
    json::field(w, u"state", state);
    w.endObject();
}

// The braces fill the struct by position, so this order must follow the declaration: id, text,
// date, state. Swapping `id` and `text` would still compile, as both are strings.
CompanionLibraryRevisionRequest CompanionLibraryRevisionRequest::decode(const JsonNode& n)
{
    return {n.required<QString>("id"), n.required<QString>("text"), n.optional<QString>("date"),
            n.required<State>("state")};
}

// --- Item -------------------------------------------------------------------------------

CompanionLibraryItem::CompanionLibraryItem(QString id, QString revision, Kind kind, QString projectID, QString title,
                                           QString body, bool shortened, QString platform, QString status,
                                           QStringList notes, std::optional<QStringList> noteDates,
                                           std::optional<Attachment> attachment, std::optional<QString> referenceID)
    : id(std::move(id))
    , revision(std::move(revision))
    , kind(kind)
    , projectID(std::move(projectID))
    , title(std::move(title))
    , body(std::move(body))
    , shortened(shortened)
    , platform(std::move(platform))
    , status(std::move(status))
    , notes(std::move(notes))
    , noteDates(std::move(noteDates))
    , referenceID(std::move(referenceID))
    , attachment(attachment)
{
}

// Works on a full copy, so the item it is called on keeps its history, plans and body. Fields not
// touched here, the revision among them, pass through unchanged.
CompanionLibraryItem CompanionLibraryItem::indexEntry() const
{
    CompanionLibraryItem entry = *this;
    // Reset to absent rather than emptied, so that `encode` treats these as missing optionals and
    // not as empty values.
    entry.history.reset();
    entry.revisionRequests.reset();
    entry.imagePreview.reset();
    entry.planMarkdown.reset();
    entry.previousPlanMarkdown.reset();
    // The limit counts UTF-8 bytes, while `QString::size` counts UTF-16 units, hence the
    // conversion. A body of 300 "é" has size 300 but takes 600 bytes, so it is emptied; one of
    // exactly 512 bytes stays.
    if (body.toUtf8().size() > indexBodyLimit) {
        entry.body.clear();
        // Set only when the body is dropped here and never cleared, so an item that already came
        // in shortened keeps its mark even though its body is now small.
        entry.shortened = true;
    }
    return entry;
}

// A new field needs a line here and one in `decode` under the same key, or it is lost on the way
// through JSON.
void CompanionLibraryItem::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::optionalField(w, u"draftedIdeaPlatforms", draftedIdeaPlatforms);
    json::optionalField(w, u"draftedIdeaIDs", draftedIdeaIDs);
    json::optionalField(w, u"publicationStatus", publicationStatus);
    json::optionalField(w, u"publicationURL", publicationURL);
    json::optionalField(w, u"publicationError", publicationError);
    json::optionalField(w, u"writingError", writingError);
    json::optionalField(w, u"writingReply", writingReply);
    json::optionalField(w, u"history", history);
    json::field(w, u"id", id);
    json::field(w, u"revision", revision);
    json::field(w, u"kind", kind);
    json::field(w, u"projectID", projectID);
    json::field(w, u"title", title);
    json::field(w, u"body", body);
    json::field(w, u"shortened", shortened);
    json::field(w, u"platform", platform);
    json::field(w, u"status", status);
    json::field(w, u"notes", notes);
    json::optionalField(w, u"noteDates", noteDates);
    json::optionalField(w, u"referenceID", referenceID);
    json::optionalField(w, u"format", format);
    json::optionalField(w, u"generationStatus", generationStatus);
    json::optionalField(w, u"noteStates", noteStates);
    json::optionalField(w, u"revisionRequests", revisionRequests);
    json::optionalField(w, u"attachment", attachment);
    json::optionalField(w, u"imagePreview", imagePreview);
    json::optionalField(w, u"isTrashed", isTrashed);
    json::optionalField(w, u"requiresMacScheduling", requiresMacScheduling);
    json::optionalField(w, u"planMarkdown", planMarkdown);
    json::optionalField(w, u"previousPlanMarkdown", previousPlanMarkdown);
    w.endObject();
}

// Starts from a default item and assigns by name, so the order of these lines has no effect on the
// result. Optional fields may be missing from older or slim entries; the identity, text, status
// and notes are read as required, even where the struct has a default.
CompanionLibraryItem CompanionLibraryItem::decode(const JsonNode& n)
{
    CompanionLibraryItem i;
    i.draftedIdeaPlatforms = n.optional<QStringList>("draftedIdeaPlatforms");
    i.draftedIdeaIDs = n.optional<QMap<QString, QString>>("draftedIdeaIDs");
    i.publicationStatus = n.optional<QString>("publicationStatus");
    i.publicationURL = n.optional<QString>("publicationURL");
    i.publicationError = n.optional<QString>("publicationError");
    i.writingError = n.optional<QString>("writingError");
    i.writingReply = n.optional<QString>("writingReply");
    i.history = n.optional<QList<ContentRevision>>("history");
    i.id = n.required<QString>("id");
    i.revision = n.required<QString>("revision");
    i.kind = n.required<Kind>("kind");
    i.projectID = n.required<QString>("projectID");
    i.title = n.required<QString>("title");
    i.body = n.required<QString>("body");
    // Taken as sent: the flag is not checked against the body's length, and `indexBodyLimit` plays
    // no part in decoding.
    i.shortened = n.required<bool>("shortened");
    i.platform = n.required<QString>("platform");
    i.status = n.required<QString>("status");
    i.notes = n.required<QStringList>("notes");
    i.noteDates = n.optional<QStringList>("noteDates");
    i.referenceID = n.optional<QString>("referenceID");
    i.format = n.optional<QString>("format");
    i.generationStatus = n.optional<QString>("generationStatus");
    // Two levels of absence: the whole list may be missing, and single entries within a present
    // list may be empty too.
    i.noteStates = n.optional<QList<std::optional<QString>>>("noteStates");
    i.revisionRequests = n.optional<QList<CompanionLibraryRevisionRequest>>("revisionRequests");
    i.attachment = n.optional<Attachment>("attachment");
    i.imagePreview = n.optional<QByteArray>("imagePreview");
    i.isTrashed = n.optional<bool>("isTrashed");
    i.requiresMacScheduling = n.optional<bool>("requiresMacScheduling");
    i.planMarkdown = n.optional<QString>("planMarkdown");
    i.previousPlanMarkdown = n.optional<QString>("previousPlanMarkdown");
    return i;
}

// --- small values -----------------------------------------------------------------------

void CompanionLibraryProject::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"name", name);
    w.endObject();
}

// Filled by position, id before name; both are strings, so a swap would go unnoticed by the
// compiler.
CompanionLibraryProject CompanionLibraryProject::decode(const JsonNode& n)
{
    return {n.required<QString>("id"), n.required<QString>("name")};
}

void CompanionLibraryWritingModel::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"name", name);
    w.endObject();
}

CompanionLibraryWritingModel CompanionLibraryWritingModel::decode(const JsonNode& n)
{
    return {n.required<QString>("id"), n.required<QString>("name")};
}

void CompanionLibraryWritingProvider::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"name", name);
    json::optionalField(w, u"defaultModel", defaultModel);
    json::field(w, u"models", models);
    json::field(w, u"isAvailable", isAvailable);
    w.endObject();
}

// Positional again, in declaration order. `defaultModel` is not compared with the ids in `models`,
// so a caller can't assume that it is one of them.
CompanionLibraryWritingProvider CompanionLibraryWritingProvider::decode(const JsonNode& n)
{
    return {n.required<QString>("id"), n.required<QString>("name"), n.optional<QString>("defaultModel"),
            n.required<QList<CompanionLibraryWritingModel>>("models"), n.required<bool>("isAvailable")};
}

// Checks only the form of the ids, not whether such a provider or model exists. `decode` doesn't
// call it, so a selection read from JSON is unchecked until a caller does.
bool CompanionLibraryWritingSelection::valid() const
{
    // `\A` and `\z` tie the pattern to the whole string; `$` would also let a trailing newline
    // through. One letter plus up to 99 more characters gives the limit of 100. "a-1" passes,
    // while "1a", "A" and an empty string fail. Being static, both patterns are built once.
    static const QRegularExpression providerPattern(QStringLiteral("\\A[a-z][a-z0-9-]{0,99}\\z"));
    static const QRegularExpression modelPattern(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._:-]{0,99}\\z"));
    if (!providerPattern.match(provider).hasMatch())
        return false;
    // An absent model is fine, but a present empty one fails, since the pattern needs at least one
    // character.
    return !model || modelPattern.match(*model).hasMatch();
}

void CompanionLibraryWritingSelection::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"provider", provider);
    json::optionalField(w, u"model", model);
    w.endObject();
}

CompanionLibraryWritingSelection CompanionLibraryWritingSelection::decode(const JsonNode& n)
{
    return {n.required<QString>("provider"), n.optional<QString>("model")};
}

// Brings any stored pair into a usable range: -3 and 30 give 0 and 23. A last hour before the
// first doesn't wrap past midnight: 20 and 5 give 20 and 20.
std::pair<int, int> CompanionPostingWindow::hours() const
{
    // Clamped while still 64 bits wide; narrowing to `int` first could turn a huge value into a
    // wrong hour that looks valid.
    const int first = int(std::clamp<qint64>(firstHour, 0, 23));
    // Uses the clamped first hour, not the stored one. As that is at most 23, the outer cap can't
    // push the last hour below it: 30 and 2 give 23 and 23.
    const int last = int(std::min<qint64>(std::max<qint64>(lastHour, first), 23));
    return {first, last};
}

// Writes the stored numbers, not the clamped ones from `hours`, so an out-of-range window survives
// a round trip unchanged.
void CompanionPostingWindow::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"firstHour", firstHour);
    json::field(w, u"lastHour", lastHour);
    w.endObject();
}

CompanionPostingWindow CompanionPostingWindow::decode(const JsonNode& n)
{
    return {n.required<qint64>("firstHour"), n.required<qint64>("lastHour")};
}

} // namespace quillmere

namespace quillmere::json {

// `ContentRevision` has no coding members from the macro here, so this specialisation supplies
// them, for an item's `history` and a change's snapshot alike. Its keys must match those in
// `decode` below.
void CompanionJsonCoding<ContentRevision>::encode(CompanionJsonWriter& w, const ContentRevision& r)
{
    w.beginObject();
    field(w, u"id", r.id);
    optionalField(w, u"savedAt", r.savedAt);
    field(w, u"title", r.title);
    field(w, u"text", r.text);
    optionalField(w, u"format", r.format);
    optionalField(w, u"subtitle", r.subtitle);
    field(w, u"source", r.source);
    w.endObject();
}

ContentRevision CompanionJsonCoding<ContentRevision>::decode(const JsonNode& n)
{
    ContentRevision r;
    r.id = n.required<QString>("id");
    r.savedAt = n.optional<QString>("savedAt");
    r.title = n.required<QString>("title");
    r.text = n.required<QString>("text");
    r.format = n.optional<QString>("format");
    r.subtitle = n.optional<QString>("subtitle");
    r.source = n.required<QString>("source");
    return r;
}

} // namespace quillmere::json
