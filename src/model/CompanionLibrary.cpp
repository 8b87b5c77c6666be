/*
 * Keeps the queue of changes and their answers inside one shared document, looks up previews in
 * its item lists, and turns the whole document into JSON and back. A change enters through
 * enqueue, which tests capabilities, then shape, then repetition, then size, and works on a copy
 * of the queue so that a throw leaves the document untouched. It leaves through acknowledge, which
 * swaps queued changes for results with the same id. The two share the pending and results lists,
 * and enqueue consults both to recognise a repeated change. encode and decode have to name the
 * same keys.
 */
#include "model/CompanionLibrary.h"

#include "model/SocialPlatform.h"
#include "model/XThreadText.h"

#include <QSet>

namespace quillmere {

using json::CompanionJsonWriter;
using json::JsonNode;
using Action = CompanionLibraryChange::Action;
using Code = CompanionLibraryError::Code;

namespace {

// An absent flag counts as false, so a document that never mentions a capability refuses the
// changes that need it.
bool isTrue(const std::optional<bool>& flag) { return flag.value_or(false); }

void require(bool capability)
{
    if (!capability)
        throw CompanionLibraryError(Code::disabled);
}

} // namespace

// The order matters to draftPlatforms, which finds the reddit entry and inserts behind it.
const QStringList CompanionLibrary::ideaDraftPlatforms{
    QStringLiteral("x"),         QStringLiteral("linkedin"),         QStringLiteral("reddit"),
    QStringLiteral("x-article"), QStringLiteral("linkedin-article"), QStringLiteral("substack"),
    QStringLiteral("youtube")};

QStringList CompanionLibrary::draftPlatforms(bool hasIdeaImage)
{
    QStringList platforms = ideaDraftPlatforms;
    if (hasIdeaImage) {
        // Reddit sits at index 2, so both insertions happen at 3. TikTok goes in first and
        // Instagram then pushes it to 4, giving x, linkedin, reddit, instagram, tiktok, x-article
        // and so on. Swapping the two inserts would swap the two platforms.
        const qsizetype afterReddit = platforms.indexOf(rawValue(SocialPlatform::reddit)) + 1;
        platforms.insert(afterReddit, rawValue(SocialPlatform::tiktok));
        platforms.insert(afterReddit, rawValue(SocialPlatform::instagram));
    }
    return platforms;
}

// Everything not set here keeps its default from the struct: sharing is enabled, the lists are
// empty and every optional capability is absent.
CompanionLibrary::CompanionLibrary(const QUuid& workspaceID, const QDateTime& now)
    : workspaceID(workspaceID)
    , updatedAt(now)
{
}

// Builds a fresh document and moves it over this one, so a member added later is wiped by default
// and survives only if it is copied across here. The queue and the stored results go too.
void CompanionLibrary::clear(const QDateTime& now)
{
    // Kept: workspaceID and the four flags that describe how this computer reads text.
    CompanionLibrary cleared(workspaceID, now);
    // Needed because a newly constructed document starts enabled.
    cleared.enabled = false;
    cleared.supportsXReplyArticles = supportsXReplyArticles;
    cleared.supportsXThreads = supportsXThreads;
    cleared.supportsXParagraphs = supportsXParagraphs;
    cleared.supportsRevisionHistory = supportsRevisionHistory;
    *this = std::move(cleared);
}

std::optional<QByteArray> CompanionLibrary::imagePreview(const QString& id) const
{
    // An entry in this map wins even when its bytes are empty, because presence of the id decides,
    // not the value.
    if (additionalImagePreviews && additionalImagePreviews->contains(id))
        return additionalImagePreviews->value(id);
    // In each list the first item with the id decides; one without a preview hands the search
    // on to the next list, except the last.
    const auto firstIn = [&](const QList<Item>& list) -> const Item* {
        for (const Item& item : list)
            if (item.id == id)
                return &item;
        return nullptr;
    };
    // Absent optional lists become null pointers and are skipped. The order is the priority: an id
    // found in items without a preview can still get one from newsletters or articles.
    for (const QList<Item>* list : {&items, newsletters ? &*newsletters : nullptr, articles ? &*articles : nullptr}) {
        if (!list)
            continue;
        if (const Item* item = firstIn(*list); item && item->imagePreview)
            return item->imagePreview;
    }
    // Scripts come last, so the first match is returned as it is, with or without a preview.
    if (scripts)
        if (const Item* item = firstIn(*scripts))
            return item->imagePreview;
    return std::nullopt;
}

// Capability checks are split around valid(): those before it report disabled even for a malformed
// change, while those after it are reached only by a well-formed one, so a malformed change
// reports invalid there. Nothing is written to the document until the last statement.
void CompanionLibrary::enqueue(const Change& change)
{
    // What this computer must accept before the shape is even looked at.
    require(enabled);
    // Instagram and TikTok drafts need idea image support on top of the idea draft capability; the
    // other platforms need only the latter.
    if (change.ideaDraftPlatforms) {
        require(isTrue(supportsClaudeIdeaDrafts));
        if (change.ideaDraftPlatforms->contains(rawValue(SocialPlatform::instagram))
            || change.ideaDraftPlatforms->contains(rawValue(SocialPlatform::tiktok)))
            require(isTrue(supportsIdeaImages));
    }
    // No separate flag exists for this: the presence of the provider list is the capability, even
    // if the list is empty. Posting windows work the same way further down.
    if (change.writingSelection)
        require(writingProviders.has_value());
    if (change.mediaDraft)
        require(isTrue(supportsMediaDrafts));
    if (change.ideaImagePrompt)
        require(isTrue(supportsIdeaImages) && ideaImageProvider.has_value());
    if (change.quickXAccountKey)
        require(isTrue(supportsQuickXPost));
    if (isTrue(change.createsScript) || isTrue(change.editsScript))
        require(isTrue(supportsScripts));
    if (isTrue(change.publishesXArticle))
        require(isTrue(supportsXArticlePublishing));
    if (change.writingKind == QStringLiteral("linkedin-article"))
        require(isTrue(supportsLinkedInArticles));
    if (change.needsWritingTools())
        require(isTrue(supportsWritingTools));
    if (change.usesMacAgent())
        require(isTrue(supportsAgentFeatures));

    if (!change.valid())
        throw CompanionLibraryError(Code::invalid);

    if (change.withdrawsRevision)
        require(isTrue(supportsRevisionWithdrawal));
    // The separator matters only when an X format is given; any other text may contain it without
    // this capability.
    if (change.xFormat && change.text.contains(XThreadText::separator))
        require(isTrue(supportsXParagraphs));
    if (change.action == Action::saveRevision)
        require(isTrue(supportsRevisionHistory));
    if (change.contentOperation || change.initialPlan)
        require(isTrue(supportsContentPlans));
    if (change.action == Action::editDraft)
        require(isTrue(supportsDraftEdits));
    if (isTrue(change.editsNewsletter))
        require(isTrue(supportsNewsletterEdits));
    if (change.action == Action::editIdea || change.action == Action::trashItem || change.action == Action::restoreItem
        || change.action == Action::deleteItem)
        require(isTrue(supportsItemManagement));
    if (change.action == Action::scheduleDraft)
        require(postingWindows.has_value());

    // Queued or answered already: the same change again changes nothing.
    for (const Change& queued : pending)
        if (queued.id == change.id)
            return;
    // Both lookups compare ids only, so a different change under a known id is ignored without an
    // error. Since acknowledge keeps a limited number of results, an id whose answer has been
    // dropped counts as new again.
    for (const Result& result : results)
        if (result.id == change.id)
            return;

    const bool withdrawal = change.withdrawsRevision.has_value();
    QList<Change> queue = pending;
    if (withdrawal) {
        // A withdrawal takes the request it names out of the queue, but only if that is a
        // writing-help request for the same item; it cannot remove any other sort of change. If
        // the request is no longer queued nothing is removed, and the withdrawal is queued either
        // way.
        queue.removeIf([&](const Change& queued) {
            return queued.itemID == change.itemID && isTrue(queued.requestsWritingHelp)
                && queued.id == *change.withdrawsRevision;
        });
    }
    // Withdrawals get extra room so that a full queue does not block them. With 24 changes queued
    // an ordinary change is refused, while a withdrawal is accepted until 48. The count is taken
    // after the removal above.
    if (queue.size() >= (withdrawal ? withdrawalQueueLimit : queueLimit))
        throw CompanionLibraryError(Code::full);
    // Measured on the encoded form, so keys and escapes count as well as the text. An oversized
    // change is invalid rather than full, since emptying the queue would not help it.
    if (json::encodeCompanionJson(change).size() > change.payloadLimit())
        throw CompanionLibraryError(Code::invalid);
    queue.append(change);
    // Checked after appending, so the limit covers the new change; a queue of exactly the limit
    // still fits.
    if (json::encodeCompanionJson(queue).size() > (withdrawal ? withdrawalQueueByteLimit : queueByteLimit))
        throw CompanionLibraryError(Code::full);
    pending = std::move(queue);
}

void CompanionLibrary::acknowledge(const QList<Result>& given)
{
    QSet<QUuid> answered;
    for (const Result& result : given)
        answered.insert(result.id);
    // Results whose id matches no queued change are still recorded below.
    pending.removeIf([&](const Change& change) { return answered.contains(change.id); });
    // An earlier result for the same id is dropped first, so the new answer replaces it and moves
    // to the end of the list.
    results.removeIf([&](const Result& result) { return answered.contains(result.id); });
    results.append(given);
    // The oldest results go first: 47 stored plus 3 new make 50, and the first 2 are cut.
    if (results.size() > resultLimit)
        results = results.last(resultLimit);
}

QByteArray CompanionLibrary::toJson() const
{
    return json::encodeCompanionJson(*this);
}

CompanionLibrary CompanionLibrary::fromJson(const QByteArray& bytes)
{
    // The read limits cap what is accepted here; toJson applies no size limit of its own.
    return json::decodeCompanionJson<CompanionLibrary>(bytes, readLimits);
}

// Plain fields are the ones decode requires, and optional fields the ones it may find absent. A
// new member has to be added to both functions or it is lost on a round trip.
void CompanionLibrary::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"workspaceID", workspaceID);
    json::field(w, u"enabled", enabled);
    json::field(w, u"projects", projects);
    json::field(w, u"items", items);
    json::optionalField(w, u"articles", articles);
    json::optionalField(w, u"scripts", scripts);
    json::optionalField(w, u"supportsScripts", supportsScripts);
    json::optionalField(w, u"supportsXArticlePublishing", supportsXArticlePublishing);
    json::optionalField(w, u"supportsLinkedInArticles", supportsLinkedInArticles);
    json::optionalField(w, u"xArticleAccountKey", xArticleAccountKey);
    json::optionalField(w, u"xArticleAccountName", xArticleAccountName);
    json::optionalField(w, u"supportsWritingTools", supportsWritingTools);
    json::optionalField(w, u"supportsAgentFeatures", supportsAgentFeatures);
    json::optionalField(w, u"writingAgent", writingAgent);
    json::optionalField(w, u"writingProviders", writingProviders);
    json::optionalField(w, u"newsletters", newsletters);
    json::optionalField(w, u"hasMoreNewsletters", hasMoreNewsletters);
    json::optionalField(w, u"fullText", fullText);
    json::field(w, u"pending", pending);
    json::field(w, u"results", results);
    json::field(w, u"hasMore", hasMore);
    json::optionalField(w, u"supportsDraftEdits", supportsDraftEdits);
    json::optionalField(w, u"supportsNewsletterEdits", supportsNewsletterEdits);
    json::optionalField(w, u"supportsItemManagement", supportsItemManagement);
    json::optionalField(w, u"supportsXReplyArticles", supportsXReplyArticles);
    json::optionalField(w, u"supportsXThreads", supportsXThreads);
    json::optionalField(w, u"supportsXParagraphs", supportsXParagraphs);
    json::optionalField(w, u"supportsRevisionHistory", supportsRevisionHistory);
    json::optionalField(w, u"supportsContentPlans", supportsContentPlans);
    json::optionalField(w, u"supportsClaudeIdeaDrafts", supportsClaudeIdeaDrafts);
    json::optionalField(w, u"supportsMediaDrafts", supportsMediaDrafts);
    json::optionalField(w, u"supportsIdeaImages", supportsIdeaImages);
    json::optionalField(w, u"ideaImageProvider", ideaImageProvider);
    json::optionalField(w, u"additionalImagePreviews", additionalImagePreviews);
    json::optionalField(w, u"supportsRevisionWithdrawal", supportsRevisionWithdrawal);
    json::optionalField(w, u"supportsQuickXPost", supportsQuickXPost);
    json::optionalField(w, u"postingWindows", postingWindows);
    json::optionalField(w, u"postingTimeZone", postingTimeZone);
    json::field(w, u"updatedAt", updatedAt);
    w.endObject();
}

// Queued changes are taken as they were written: the shape checks belong to enqueue and are not
// repeated on reading.
CompanionLibrary CompanionLibrary::decode(const JsonNode& n)
{
    CompanionLibrary l;
    l.workspaceID = n.required<QUuid>("workspaceID");
    l.enabled = n.required<bool>("enabled");
    l.projects = n.required<QList<Project>>("projects");
    l.items = n.required<QList<Item>>("items");
    l.articles = n.optional<QList<Item>>("articles");
    l.scripts = n.optional<QList<Item>>("scripts");
    l.supportsScripts = n.optional<bool>("supportsScripts");
    l.supportsXArticlePublishing = n.optional<bool>("supportsXArticlePublishing");
    l.supportsLinkedInArticles = n.optional<bool>("supportsLinkedInArticles");
    l.xArticleAccountKey = n.optional<QString>("xArticleAccountKey");
    l.xArticleAccountName = n.optional<QString>("xArticleAccountName");
    l.supportsWritingTools = n.optional<bool>("supportsWritingTools");
    l.supportsAgentFeatures = n.optional<bool>("supportsAgentFeatures");
    l.writingAgent = n.optional<QString>("writingAgent");
    l.writingProviders = n.optional<QList<WritingProvider>>("writingProviders");
    l.newsletters = n.optional<QList<Item>>("newsletters");
    l.hasMoreNewsletters = n.optional<bool>("hasMoreNewsletters");
    l.fullText = n.optional<TextVersion>("fullText");
    l.pending = n.required<QList<Change>>("pending");
    l.results = n.required<QList<Result>>("results");
    l.hasMore = n.required<bool>("hasMore");
    l.supportsDraftEdits = n.optional<bool>("supportsDraftEdits");
    l.supportsNewsletterEdits = n.optional<bool>("supportsNewsletterEdits");
    l.supportsItemManagement = n.optional<bool>("supportsItemManagement");
    l.supportsXReplyArticles = n.optional<bool>("supportsXReplyArticles");
    l.supportsXThreads = n.optional<bool>("supportsXThreads");
    l.supportsXParagraphs = n.optional<bool>("supportsXParagraphs");
    l.supportsRevisionHistory = n.optional<bool>("supportsRevisionHistory");
    l.supportsContentPlans = n.optional<bool>("supportsContentPlans");
    l.supportsClaudeIdeaDrafts = n.optional<bool>("supportsClaudeIdeaDrafts");
    l.supportsMediaDrafts = n.optional<bool>("supportsMediaDrafts");
    l.supportsIdeaImages = n.optional<bool>("supportsIdeaImages");
    l.ideaImageProvider = n.optional<QString>("ideaImageProvider");
    l.additionalImagePreviews = n.optional<QMap<QString, QByteArray>>("additionalImagePreviews");
    l.supportsRevisionWithdrawal = n.optional<bool>("supportsRevisionWithdrawal");
    l.supportsQuickXPost = n.optional<bool>("supportsQuickXPost");
    l.postingWindows = n.optional<QMap<QString, CompanionPostingWindow>>("postingWindows");
    l.postingTimeZone = n.optional<QString>("postingTimeZone");
    l.updatedAt = n.required<QDateTime>("updatedAt");
    return l;
}

} // namespace quillmere
