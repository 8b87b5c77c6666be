#pragma once
// One request the phone queues in the library document, the shape check both sides run on it,
// and the answer this computer gives.

#include "base/CompanionJson.h"
#include "base/RawValues.h"
#include "model/CompanionLibraryItem.h"
#include "model/CompanionMediaDraft.h"
#include "model/CompanionTextVersion.h"
#include "model/ContentRevision.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillmere {

struct CompanionLibraryChange {
    enum class Action {
        addIdea,
        note,
        skipIdea,
        restoreIdea,
        editDraft,
        editIdea,
        trashItem,
        restoreItem,
        deleteItem,
        scheduleDraft,
        saveRevision,
    };

    // Bytes of a change's JSON: the usual bound, and the bound of a change carrying long text.
    static constexpr qsizetype payloadLimitShort = 14000;
    static constexpr qsizetype payloadLimitLong = 245000;

    QUuid id;
    Action action = Action::note;
    QString itemID;
    QString revision;
    QString title;
    QString text;
    std::optional<bool> publishesXArticle;
    std::optional<QString> xArticleAccountKey;
    std::optional<bool> requestsWritingHelp;
    std::optional<QString> writingKind;
    std::optional<QString> baseScriptTitle;
    std::optional<bool> editsScript;
    std::optional<bool> createsScript;
    std::optional<bool> editsNewsletter;
    std::optional<QString> baseNewsletterText;
    std::optional<QString> xFormat;
    std::optional<bool> generatesXDraft;
    std::optional<ContentRevision> historySnapshot;
    std::optional<bool> restoresRevision;
    std::optional<QString> subtitle;
    // Settable after construction; they start absent.
    std::optional<CompanionContentOperation> contentOperation;
    std::optional<QString> basePlan;
    std::optional<QString> initialPlan;
    std::optional<QStringList> ideaDraftPlatforms;
    std::optional<CompanionLibraryWritingSelection> writingSelection;
    std::optional<CompanionMediaDraft> mediaDraft;
    std::optional<QString> ideaImagePrompt;
    std::optional<QUuid> withdrawsRevision;
    std::optional<QString> quickXAccountKey;

    CompanionLibraryChange() = default;
    // Every action but `editDraft` has its title trimmed at both ends, and its text too unless
    // it creates a long-form item.
    CompanionLibraryChange(QUuid id, Action action, QString itemID, QString revision, QString title, QString text,
                           std::optional<bool> editsNewsletter, std::optional<QString> baseNewsletterText,
                           std::optional<QString> xFormat, std::optional<bool> generatesXDraft,
                           std::optional<ContentRevision> historySnapshot, std::optional<bool> restoresRevision,
                           std::optional<QString> subtitle, std::optional<bool> editsScript,
                           std::optional<bool> createsScript, std::optional<QString> baseScriptTitle,
                           std::optional<QString> writingKind, std::optional<bool> requestsWritingHelp,
                           std::optional<bool> publishesXArticle, std::optional<QString> xArticleAccountKey);

    // The one shape check; never fails.
    bool valid() const;

    bool isLongFormEdit() const;
    bool usesMacAgent() const;
    bool needsWritingTools() const;
    // For `scheduleDraft`: the requested time, when `text` is an ISO 8601 date-time with seconds
    // and a time-zone designator of at most 32 bytes.
    std::optional<QDateTime> postingHour() const;
    // Nothing but media travels with the change.
    bool writesOnlyMedia() const;
    // Bytes the change's JSON may take.
    qsizetype payloadLimit() const;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryChange)

private:
    bool validGeneral() const;
};
template <> struct RawValueTable<CompanionLibraryChange::Action> {
    static constexpr RawValue<CompanionLibraryChange::Action> values[]{
        {CompanionLibraryChange::Action::addIdea, u"addIdea"}, {CompanionLibraryChange::Action::note, u"note"},
        {CompanionLibraryChange::Action::skipIdea, u"skipIdea"},
        {CompanionLibraryChange::Action::restoreIdea, u"restoreIdea"},
        {CompanionLibraryChange::Action::editDraft, u"editDraft"},
        {CompanionLibraryChange::Action::editIdea, u"editIdea"},
        {CompanionLibraryChange::Action::trashItem, u"trashItem"},
        {CompanionLibraryChange::Action::restoreItem, u"restoreItem"},
        {CompanionLibraryChange::Action::deleteItem, u"deleteItem"},
        {CompanionLibraryChange::Action::scheduleDraft, u"scheduleDraft"},
        {CompanionLibraryChange::Action::saveRevision, u"saveRevision"}};
};

struct CompanionLibraryResult {
    QUuid id;
    std::optional<QString> error;
    std::optional<QString> newsletterRevision;
    std::optional<QString> publicationURL;

    QUILLMERE_COMPANION_VALUE(CompanionLibraryResult)
};

} // namespace quillmere

template <>
struct quillmere::json::CompanionJsonCoding<quillmere::CompanionLibraryChange::Action>
    : CompanionJsonEnumCoding<quillmere::CompanionLibraryChange::Action> {};
