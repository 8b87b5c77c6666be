#pragma once
// The values the companion library document is made of: items, projects, writing back ends,
// revision requests and posting windows. `CompanionLibrary` names them as its nested types.

#include "base/CompanionJson.h"
#include "base/RawValues.h"
#include "model/ContentRevision.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quillmere {

// Writes a type's fields through `encode` and compares values field by field, text by
// canonical equivalence.
#define QUILLMERE_COMPANION_VALUE(Type)                                                               \
    void encode(json::CompanionJsonWriter& w) const;                                                          \
    static Type decode(const json::JsonNode& node);                                                   \
    friend bool operator==(const Type& a, const Type& b) { return json::canonicalEqual(a, b); }

// What a queued change asks for beside its action.
enum class CompanionContentOperation { savePlan, createDraft, createNewsletter, createProject, moveProject, setTitle };
template <> struct RawValueTable<CompanionContentOperation> {
    static constexpr RawValue<CompanionContentOperation> values[]{
        {CompanionContentOperation::savePlan, u"savePlan"}, {CompanionContentOperation::createDraft, u"createDraft"},
        {CompanionContentOperation::createNewsletter, u"createNewsletter"},
        {CompanionContentOperation::createProject, u"createProject"},
        {CompanionContentOperation::moveProject, u"moveProject"}, {CompanionContentOperation::setTitle, u"setTitle"}};
};

struct CompanionLibraryRevisionRequest {
    enum class State { pending, actedOn, waitingForEditable, savedNote };

    QString id;
    QString text;
    std::optional<QString> date;
    State state = State::pending;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryRevisionRequest)
};
template <> struct RawValueTable<CompanionLibraryRevisionRequest::State> {
    static constexpr RawValue<CompanionLibraryRevisionRequest::State> values[]{
        {CompanionLibraryRevisionRequest::State::pending, u"pending"},
        {CompanionLibraryRevisionRequest::State::actedOn, u"actedOn"},
        {CompanionLibraryRevisionRequest::State::waitingForEditable, u"waitingForEditable"},
        {CompanionLibraryRevisionRequest::State::savedNote, u"savedNote"}};
};

struct CompanionLibraryItem {
    enum class Kind { draft, idea, newsletter, script, article };
    enum class Attachment { image, video };

    std::optional<QStringList> draftedIdeaPlatforms;
    std::optional<QMap<QString, QString>> draftedIdeaIDs;
    std::optional<QString> publicationStatus;
    std::optional<QString> publicationURL;
    std::optional<QString> publicationError;
    std::optional<QString> writingError;
    std::optional<QString> writingReply;
    std::optional<QList<ContentRevision>> history;
    QString id;
    QString revision;
    Kind kind = Kind::draft;
    QString projectID;
    QString title;
    QString body;
    bool shortened = false;
    QString platform;
    QString status;
    QStringList notes;
    std::optional<QStringList> noteDates;
    std::optional<QString> referenceID;
    std::optional<QString> format;
    std::optional<QString> generationStatus;
    std::optional<QList<std::optional<QString>>> noteStates;
    std::optional<QList<CompanionLibraryRevisionRequest>> revisionRequests;
    std::optional<Attachment> attachment;
    std::optional<QByteArray> imagePreview;
    std::optional<bool> isTrashed;
    std::optional<bool> requiresMacScheduling;
    std::optional<QString> planMarkdown;
    std::optional<QString> previousPlanMarkdown;

    // A body longer than this many UTF-8 bytes stays out of the document (the full-text blob
    // carries it).
    static constexpr qsizetype indexBodyLimit = 512;

    CompanionLibraryItem() = default;
    CompanionLibraryItem(QString id, QString revision, Kind kind, QString projectID, QString title, QString body,
                         bool shortened, QString platform, QString status, QStringList notes,
                         std::optional<QStringList> noteDates, std::optional<Attachment> attachment,
                         std::optional<QString> referenceID);

    // The slim copy the document holds: no plans, history, requests or preview, and a long
    // body emptied and marked shortened.
    CompanionLibraryItem indexEntry() const;
    bool isLongForm() const { return kind == Kind::newsletter || kind == Kind::script || kind == Kind::article; }

    QUILLMERE_COMPANION_VALUE(CompanionLibraryItem)
};
template <> struct RawValueTable<CompanionLibraryItem::Kind> {
    static constexpr RawValue<CompanionLibraryItem::Kind> values[]{
        {CompanionLibraryItem::Kind::draft, u"draft"}, {CompanionLibraryItem::Kind::idea, u"idea"},
        {CompanionLibraryItem::Kind::newsletter, u"newsletter"}, {CompanionLibraryItem::Kind::script, u"script"},
        {CompanionLibraryItem::Kind::article, u"article"}};
};
template <> struct RawValueTable<CompanionLibraryItem::Attachment> {
    static constexpr RawValue<CompanionLibraryItem::Attachment> values[]{
        {CompanionLibraryItem::Attachment::image, u"image"}, {CompanionLibraryItem::Attachment::video, u"video"}};
};

struct CompanionLibraryProject {
    QString id;
    QString name;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryProject)
};

struct CompanionLibraryWritingModel {
    QString id;
    QString name;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryWritingModel)
};

struct CompanionLibraryWritingProvider {
    QString id;
    QString name;
    std::optional<QString> defaultModel;
    QList<CompanionLibraryWritingModel> models;
    bool isAvailable = false;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryWritingProvider)
};

// The phone's choice of writing back end for one request.
struct CompanionLibraryWritingSelection {
    QString provider;
    std::optional<QString> model;

    // A lower-case provider id and, when given, a plain model id (each at most 100 characters).
    bool valid() const;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryWritingSelection)
};

// Preferred posting hours of one platform, in the library's posting time zone.
struct CompanionPostingWindow {
    qint64 firstHour = 0;
    qint64 lastHour = 0;

    // The closed range of hours: the first hour clamped to 0...23, the last at least the first
    // and at most 23.
    std::pair<int, int> hours() const;

    QUILLMERE_COMPANION_VALUE(CompanionPostingWindow)
};

} // namespace quillmere

// A revision snapshot inside an item's history or a change: optional fields left out.
template <> struct quillmere::json::CompanionJsonCoding<quillmere::ContentRevision> {
    static void encode(CompanionJsonWriter& w, const quillmere::ContentRevision& value);
    static quillmere::ContentRevision decode(const JsonNode& node);
};

template <>
struct quillmere::json::CompanionJsonCoding<quillmere::CompanionContentOperation>
    : CompanionJsonEnumCoding<quillmere::CompanionContentOperation> {};
template <>
struct quillmere::json::CompanionJsonCoding<quillmere::CompanionLibraryRevisionRequest::State>
    : CompanionJsonEnumCoding<quillmere::CompanionLibraryRevisionRequest::State> {};
template <>
struct quillmere::json::CompanionJsonCoding<quillmere::CompanionLibraryItem::Kind>
    : CompanionJsonEnumCoding<quillmere::CompanionLibraryItem::Kind> {};
template <>
struct quillmere::json::CompanionJsonCoding<quillmere::CompanionLibraryItem::Attachment>
    : CompanionJsonEnumCoding<quillmere::CompanionLibraryItem::Attachment> {};
