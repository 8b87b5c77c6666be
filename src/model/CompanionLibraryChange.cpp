/*
 * Decides whether one queued change is well formed, which capabilities it calls for and how large
 * it may be, and converts changes and their results to and from JSON. A change has no single tag
 * for its kind: the action together with the optional fields that are set determines it. valid()
 * therefore tests the special kinds in a fixed order, each branch listing what must be absent, and
 * hands what remains to validGeneral(). CompanionLibrary::enqueue relies on these answers before
 * it queues anything. The constructor trims text while decode does not, so the checks cannot
 * assume trimmed input.
 */
#include "model/CompanionLibraryChange.h"

#include "model/CompanionLibrary.h"
#include "model/SocialPlatform.h"
#include "model/XThreadText.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace quillmere {

using json::CompanionJsonWriter;
using json::JsonNode;
using Action = CompanionLibraryChange::Action;

namespace {


// An absent flag and an explicit false mean the same throughout. Optional strings, lists and ids
// are different: they count as given as soon as they are present, even when empty.
bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }
// Counts UTF-8 bytes, used for ids, revisions and keys: "é" is 2 here but 1 in unitsWithin.
qsizetype bytes(const QString& text) { return text.toUtf8().size(); }
bool bytesWithin(const QString& text, qsizetype low, qsizetype high)
{
    const qsizetype n = bytes(text);
    return n >= low && n <= high;
}
// Counts UTF-16 code units, both ends included, so an emoji outside the basic plane takes 2 of the
// allowed length.
bool unitsWithin(const QString& text, qsizetype low, qsizetype high) { return text.size() >= low && text.size() <= high; }
bool nulFree(const QString& text) { return !text.contains(QChar(0)); }
// A format that is present but names no known style is not accepted as one.
bool isXStyle(const std::optional<QString>& format) { return format && fromRaw<XPostStyle>(*format).has_value(); }

// "2025-12-01T09:30:00Z" or with an offset ("+01:00", "+0100"): calendar date, the letter T,
// time with seconds, a time-zone designator. Nothing else is a posting time.
std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // The \A and \z anchors bind the whole text, so a trailing newline or fractional seconds make
    // it fail. \d matches ASCII digits only, as the Unicode property option is not set, which
    // keeps the toInt() calls below on plain numbers.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):?(\\d{2}))\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digit counts; this rejects dates such as 2025-02-30 and times such
    // as 24:00:00 or a 60th second.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 7 holds the Z. When it is empty the numeric offset matched instead, so groups 8 to 10
    // are filled.
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign applies to hours and minutes together: -05:30 gives -19800 seconds, not -5
        // hours plus 30 minutes.
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(8) == u'-' ? -1 : 1);
    }
    // The clock time is first read as UTC and then moved back by the offset, so 09:30:00+01:00
    // becomes 08:30:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

// Fields without a parameter, such as contentOperation, mediaDraft, ideaDraftPlatforms and
// withdrawsRevision, have to be assigned after construction, and whatever is assigned then is not
// trimmed.
CompanionLibraryChange::CompanionLibraryChange(
    QUuid id, Action action, QString itemID, QString revision, QString title, QString text,
    std::optional<bool> editsNewsletter, std::optional<QString> baseNewsletterText, std::optional<QString> xFormat,
    std::optional<bool> generatesXDraft, std::optional<ContentRevision> historySnapshot,
    std::optional<bool> restoresRevision, std::optional<QString> subtitle, std::optional<bool> editsScript,
    std::optional<bool> createsScript, std::optional<QString> baseScriptTitle, std::optional<QString> writingKind,
    std::optional<bool> requestsWritingHelp, std::optional<bool> publishesXArticle,
    std::optional<QString> xArticleAccountKey)
    : id(id)
    , action(action)
    , itemID(std::move(itemID))
    , revision(std::move(revision))
    , title(std::move(title))
    , text(std::move(text))
    , publishesXArticle(publishesXArticle)
    , xArticleAccountKey(std::move(xArticleAccountKey))
    , requestsWritingHelp(requestsWritingHelp)
    , writingKind(std::move(writingKind))
    , baseScriptTitle(std::move(baseScriptTitle))
    , editsScript(editsScript)
    , createsScript(createsScript)
    , editsNewsletter(editsNewsletter)
    , baseNewsletterText(std::move(baseNewsletterText))
    , xFormat(std::move(xFormat))
    , generatesXDraft(generatesXDraft)
    , historySnapshot(std::move(historySnapshot))
    , restoresRevision(restoresRevision)
    , subtitle(std::move(subtitle))
{
    // Draft edits keep their outer whitespace in both title and text, and a new long-form item
    // keeps it in the text. The this-> is essential: the parameters of the same name have already
    // been moved from.
    if (action != Action::editDraft) {
        this->title = this->title.trimmed();
        if (!isSet(createsScript))
            this->text = this->text.trimmed();
    }
}

bool CompanionLibraryChange::isLongFormEdit() const { return isSet(editsNewsletter) || isSet(editsScript); }

// The platform list counts by its presence, so even an empty one needs the agent, although valid()
// refuses it later. An image request is not included; enqueue checks its capability separately.
bool CompanionLibraryChange::usesMacAgent() const
{
    return isSet(requestsWritingHelp) || isSet(generatesXDraft) || ideaDraftPlatforms.has_value();
}

// Covers writing help, a new newsletter, and a newsletter edit that also carries a title with its
// base title. An edit with an empty title does not need the tools, and neither does restoring a
// revision.
bool CompanionLibraryChange::needsWritingTools() const
{
    return isSet(requestsWritingHelp) || (isSet(createsScript) && writingKind == QStringLiteral("newsletter"))
        || (isSet(editsNewsletter) && !title.isEmpty() && !isSet(restoresRevision) && baseScriptTitle.has_value());
}

std::optional<QDateTime> CompanionLibraryChange::postingHour() const
{
    // The longest accepted form, such as 2025-12-01T09:30:00+01:00, has 25 characters, so the byte
    // cap turns away long text before the pattern runs. Despite the name, minutes and seconds are
    // kept and need not be zero.
    if (action != Action::scheduleDraft || bytes(text) > 32)
        return std::nullopt;
    return parseInternetDateTime(text);
}

// The shared exclusion list for withdrawals, image requests, quick posts and media drafts. It does
// not look at the fields that mark those kinds, nor at the long-form flags, so each caller tests
// these itself. A new optional field that these kinds must not carry belongs here.
bool CompanionLibraryChange::writesOnlyMedia() const
{
    return !isSet(requestsWritingHelp) && !isSet(publishesXArticle) && !xArticleAccountKey && !historySnapshot
        && !isSet(restoresRevision) && !writingKind && !xFormat && !contentOperation && !initialPlan && !basePlan
        && !baseNewsletterText && !baseScriptTitle && !subtitle;
}

qsizetype CompanionLibraryChange::payloadLimit() const
{
    // A new long-form item has to be named separately because its action is addIdea, which would
    // otherwise get the short limit. Newsletter and script edits get the long one through
    // editDraft.
    const bool long_ = isSet(createsScript) || action == Action::editDraft || action == Action::saveRevision;
    return long_ ? payloadLimitLong : payloadLimitShort;
}

// The order of the branches is part of the rules. Most return at once, so a change is judged by
// the first kind it matches; the writing selection, initial plan and writing-help checks only
// reject and otherwise let the change continue to a later branch.
bool CompanionLibraryChange::valid() const
{
    const bool noLongFormFlags =
        !isSet(editsNewsletter) && !isSet(editsScript) && !isSet(createsScript) && !isSet(generatesXDraft);
    const bool itemOK = bytesWithin(itemID, 1, 200);

    // A withdrawal of an earlier writing-help request.
    if (withdrawsRevision) {
        // A withdrawal may not name itself, and it leaves the revision empty, unlike an ordinary
        // note, which must have one.
        return *withdrawsRevision != id && action == Action::note && itemOK && revision.isEmpty() && title.isEmpty()
            && text.isEmpty() && writesOnlyMedia() && !quickXAccountKey && !ideaImagePrompt && !mediaDraft
            && !writingSelection && !ideaDraftPlatforms && noLongFormFlags;
    }
    // A request to generate an idea's image.
    if (ideaImagePrompt) {
        // The prompt may be empty: it has an upper bound only, and its presence alone marks the
        // request.
        return action == Action::note && itemOK && bytesWithin(revision, 1, 100) && title.isEmpty() && text.isEmpty()
            && ideaImagePrompt->size() <= 4000 && nulFree(*ideaImagePrompt) && writesOnlyMedia() && !mediaDraft
            && !ideaDraftPlatforms && !writingSelection && noLongFormFlags;
    }
    // A selection is no kind of its own. It only accompanies a request for writing, so after this
    // check the change still has to pass as one of those.
    if (writingSelection) {
        const bool asksForWriting = isSet(requestsWritingHelp) || isSet(generatesXDraft) || ideaDraftPlatforms;
        if (!writingSelection->valid() || !asksForWriting || quickXAccountKey || mediaDraft)
            return false;
    }
    // A quick X post, sent at once.
    if (quickXAccountKey) {
        // The post text is held to the single-post rule of XThreadText, and an item id is still
        // required although the revision must be empty.
        return bytesWithin(*quickXAccountKey, 1, 500) && nulFree(*quickXAccountKey) && action == Action::note && itemOK
            && revision.isEmpty() && title.isEmpty() && XThreadText::validSinglePost(text) && writesOnlyMedia()
            && !mediaDraft && !ideaDraftPlatforms && noLongFormFlags;
    }
    // A photo or video for a new draft.
    if (mediaDraft) {
        // The title has to repeat the file name exactly. The text may be empty, up to 2200 UTF-16
        // units.
        return action == Action::note && mediaDraft->valid() && title == mediaDraft->fileName && itemOK
            && revision.isEmpty() && text.size() <= 2200 && nulFree(text) && !ideaDraftPlatforms && noLongFormFlags
            && writesOnlyMedia();
    }
    // Drafts from an idea for a list of platforms.
    if (ideaDraftPlatforms) {
        // The image platforms are allowed here in every case; whether this computer accepts them
        // is for enqueue to decide. That makes 9 permitted names.
        const QStringList allowed = CompanionLibrary::draftPlatforms(true);
        const QStringList& platforms = *ideaDraftPlatforms;
        // No list without duplicates can be longer than the permitted names, so a longer one is
        // refused before the loop.
        if (platforms.isEmpty() || platforms.size() > allowed.size())
            return false;
        QSet<QString> seen;
        for (const QString& platform : platforms) {
            if (seen.contains(platform) || !allowed.contains(platform))
                return false;
            seen.insert(platform);
        }
        // An X style is required exactly when "x" is in the list. The comparison is on whole
        // names, so "x-article" alone does not ask for one, and a style sent with only "reddit" is
        // refused.
        const bool formatOK = platforms.contains(rawValue(SocialPlatform::x)) ? isXStyle(xFormat) : !xFormat.has_value();
        // Spells out the exclusions instead of calling writesOnlyMedia(), because that would
        // refuse the xFormat this kind may need.
        return action == Action::note && itemOK && bytesWithin(revision, 1, 100) && formatOK && title.isEmpty()
            && text.isEmpty() && noLongFormFlags && !isSet(requestsWritingHelp) && !isSet(publishesXArticle)
            && !isSet(restoresRevision) && !xArticleAccountKey && !historySnapshot && !writingKind
            && !contentOperation && !initialPlan && !basePlan && !baseNewsletterText && !baseScriptTitle && !subtitle;
    }
    // An initial plan is an extra on something being created: a plain new idea, a draft or a
    // newsletter. It is not accepted with a new project, a long-form item or a generated X draft.
    // A change that passes is still checked by the branches below.
    if (initialPlan) {
        const bool plainNewItem = action == Action::addIdea && !isSet(generatesXDraft) && !isSet(createsScript);
        const bool createsWithPlan = contentOperation == CompanionContentOperation::createDraft
            || contentOperation == CompanionContentOperation::createNewsletter;
        if (initialPlan->size() > 100000 || !nulFree(*initialPlan) || !(plainNewItem || createsWithPlan))
            return false;
    }
    // A plan or organising operation.
    if (contentOperation) {
        // Every operation travels as an editDraft action, and these conditions hold for all of
        // them. The switch then settles which of title, text, revision and basePlan the particular
        // operation uses.
        const bool common = action == Action::editDraft && itemOK && title.size() <= 200 && text.size() <= 100000
            && nulFree(title) && nulFree(text) && !isSet(editsNewsletter) && !isSet(editsScript)
            && !isSet(generatesXDraft) && !isSet(createsScript) && !isSet(publishesXArticle)
            && !isSet(requestsWritingHelp) && !isSet(restoresRevision) && !xFormat && !xArticleAccountKey
            && !writingKind && !historySnapshot && !baseNewsletterText && !baseScriptTitle && !subtitle;
        if (!common)
            return false;
        switch (*contentOperation) {
        case CompanionContentOperation::savePlan:
            // basePlan must be present but may be empty, and so may the text.
            return !revision.isEmpty() && title.isEmpty() && basePlan && basePlan->size() <= 100000
                && nulFree(*basePlan);
        case CompanionContentOperation::createDraft:
        case CompanionContentOperation::createNewsletter:
        case CompanionContentOperation::createProject:
            // Creating something needs no revision. The title is trimmed for the test because a
            // decoded title, or one built for editDraft, can consist of spaces only.
            return !title.trimmed().isEmpty() && !basePlan;
        case CompanionContentOperation::moveProject:
            return !revision.isEmpty() && !text.isEmpty() && title.isEmpty() && !basePlan;
        case CompanionContentOperation::setTitle:
            // The value travels in text and the title field stays empty, so the 1 to 200 unit
            // range applies to text.
            return !revision.isEmpty() && title.isEmpty() && unitsWithin(text, 1, 200) && !basePlan;
        }
        // Reached only by a value outside the enumeration, which is refused.
        return false;
    }
    // Every content operation has returned by now, so a base plan left at this point belongs to
    // nothing.
    if (basePlan)
        return false;
    // The publication of an X article.
    if (isSet(publishesXArticle)) {
        // The text has to be this exact phrase, and both a revision and an account key are
        // required.
        return action == Action::note && itemOK && bytesWithin(revision, 1, 100)
            && text == QStringLiteral("Publish X article") && title.isEmpty() && !isSet(editsNewsletter)
            && !isSet(editsScript) && !isSet(createsScript) && !isSet(requestsWritingHelp) && !isSet(generatesXDraft)
            && !isSet(restoresRevision) && !historySnapshot && !baseNewsletterText && !writingKind && !xFormat
            && xArticleAccountKey && bytesWithin(*xArticleAccountKey, 1, 500);
    }
    // An account key without the publish flag is refused, not ignored.
    if (xArticleAccountKey)
        return false;
    // A help request must be a bare note. Its revision and its text of 1 to 1000 units are checked
    // later, in the note case of validGeneral().
    if (isSet(requestsWritingHelp)) {
        if (action != Action::note || !noLongFormFlags || historySnapshot)
            return false;
    }
    return validGeneral();
}

// Counts on valid() having dealt with the special kinds first. Here too the order matters: each
// branch either decides or rejects the field it was about, so later branches need not mention it
// again.
bool CompanionLibraryChange::validGeneral() const
{
    // A kind must come with the flag it describes: script, article and newsletter go with creating
    // or editing, linkedin-article with creating only. Any other name is refused.
    if (writingKind) {
        const QString& kind = *writingKind;
        if (kind == QStringLiteral("script") || kind == QStringLiteral("article") || kind == QStringLiteral("newsletter")) {
            if (!isSet(createsScript) && !isSet(editsScript))
                return false;
        } else if (kind == QStringLiteral("linkedin-article")) {
            if (!isSet(createsScript))
                return false;
        } else {
            return false;
        }
    }
    if (isSet(editsScript) && (isSet(editsNewsletter) || isSet(generatesXDraft)))
        return false;
    if (isSet(generatesXDraft) && !isSet(editsScript) && isSet(createsScript))
        return false;
    // An empty revision passes here, since new items have none; the branches that change an
    // existing item ask for it themselves.
    if (!bytesWithin(itemID, 1, 200) || bytes(revision) > 100)
        return false;

    // A new long-form item.
    if (isSet(createsScript)) {
        // Text may be empty for a new long-form item, but a title is required.
        return action == Action::addIdea && !isSet(editsNewsletter) && !isSet(generatesXDraft) && !isSet(editsScript)
            && !xFormat && !historySnapshot && !baseNewsletterText && unitsWithin(title, 1, 300)
            && text.size() <= 200000 && nulFree(text);
    }
    // A revision snapshot for an item's history.
    if (action == Action::saveRevision) {
        // The content travels entirely inside the snapshot, so title and text have to be empty.
        return historySnapshot && historySnapshot->valid() && title.isEmpty() && text.isEmpty()
            && !isSet(editsNewsletter) && !xFormat;
    }
    if (historySnapshot)
        return false;
    // An idea the agent on this computer turns into an X draft.
    if (isSet(generatesXDraft)) {
        // The style is mandatory, and the bounds are wider than for a plain idea: 200 units of
        // title and 10000 of text against 140 and 2000.
        return action == Action::addIdea && !isSet(editsNewsletter) && !baseNewsletterText && isXStyle(xFormat)
            && unitsWithin(title, 1, 200) && unitsWithin(text, 1, 10000) && nulFree(text);
    }
    // Beyond this point a format can accompany only an ordinary draft edit, and it must name a
    // known style.
    if (xFormat && (action != Action::editDraft || isSet(editsNewsletter) || !isXStyle(xFormat)))
        return false;
    // A newsletter, script or article edit.
    if (isSet(editsNewsletter) || isSet(editsScript)) {
        // A newsletter edit may carry a title only when it restores a revision or also sends the
        // base title. With title "July" and neither of these it is refused; adding baseScriptTitle
        // makes it acceptable, and needsWritingTools() then reports true unless it is a restore.
        // Script edits may always carry one.
        const bool titleMayBeSet = isSet(restoresRevision) || isSet(editsScript) || baseScriptTitle.has_value();
        const bool titleOK = title.isEmpty() || (titleMayBeSet && title.size() <= 300);
        return action == Action::editDraft && !revision.isEmpty() && titleOK && text.size() <= 200000 && nulFree(text)
            && (!subtitle || subtitle->size() <= 1000) && (!baseScriptTitle || baseScriptTitle->size() <= 300)
            && (!baseNewsletterText || (baseNewsletterText->size() <= 200000 && nulFree(*baseNewsletterText)));
    }
    // The base text has meaning only for the edits handled just above.
    if (baseNewsletterText)
        return false;
    // What is left are the simple changes. Apart from a new idea, each must state the revision it
    // refers to.
    switch (action) {
    case Action::addIdea:
        return unitsWithin(title, 1, 140) && unitsWithin(text, 1, 2000);
    case Action::editIdea:
        return !revision.isEmpty() && unitsWithin(title, 1, 140) && unitsWithin(text, 1, 2000);
    case Action::note:
        return !revision.isEmpty() && title.isEmpty() && unitsWithin(text, 1, 1000);
    case Action::skipIdea:
    case Action::restoreIdea:
    case Action::trashItem:
    case Action::restoreItem:
    case Action::deleteItem:
        return !revision.isEmpty() && title.isEmpty() && text.isEmpty();
    case Action::editDraft:
        // The text may be empty, but a title made only of whitespace is refused, since edits are
        // not trimmed on construction.
        return !revision.isEmpty() && !title.trimmed().isEmpty() && title.size() <= 200 && text.size() <= 40000;
    case Action::scheduleDraft:
        // The text must parse as a date and time with a zone; whether it lies in the past or
        // inside a posting window is not examined here.
        return !revision.isEmpty() && title.isEmpty() && postingHour().has_value();
    case Action::saveRevision:
        return false; // decided above
    }
    // Catches an action value outside the enumeration.
    return false;
}

// enqueue measures the output of this function against the size limits, so a longer key or an
// added field uses up some of the room for text.
void CompanionLibraryChange::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::field(w, u"action", action);
    json::field(w, u"itemID", itemID);
    json::field(w, u"revision", revision);
    json::field(w, u"title", title);
    json::field(w, u"text", text);
    json::optionalField(w, u"publishesXArticle", publishesXArticle);
    json::optionalField(w, u"xArticleAccountKey", xArticleAccountKey);
    json::optionalField(w, u"requestsWritingHelp", requestsWritingHelp);
    json::optionalField(w, u"writingKind", writingKind);
    json::optionalField(w, u"baseScriptTitle", baseScriptTitle);
    json::optionalField(w, u"editsScript", editsScript);
    json::optionalField(w, u"createsScript", createsScript);
    json::optionalField(w, u"editsNewsletter", editsNewsletter);
    json::optionalField(w, u"baseNewsletterText", baseNewsletterText);
    json::optionalField(w, u"xFormat", xFormat);
    json::optionalField(w, u"generatesXDraft", generatesXDraft);
    json::optionalField(w, u"historySnapshot", historySnapshot);
    json::optionalField(w, u"restoresRevision", restoresRevision);
    json::optionalField(w, u"subtitle", subtitle);
    json::optionalField(w, u"contentOperation", contentOperation);
    json::optionalField(w, u"basePlan", basePlan);
    json::optionalField(w, u"initialPlan", initialPlan);
    json::optionalField(w, u"ideaDraftPlatforms", ideaDraftPlatforms);
    json::optionalField(w, u"writingSelection", writingSelection);
    json::optionalField(w, u"mediaDraft", mediaDraft);
    json::optionalField(w, u"ideaImagePrompt", ideaImagePrompt);
    json::optionalField(w, u"withdrawsRevision", withdrawsRevision);
    json::optionalField(w, u"quickXAccountKey", quickXAccountKey);
    w.endObject();
}

// Bypasses the trimming constructor and does not call valid(), so a decoded change can be
// malformed until someone checks it.
CompanionLibraryChange CompanionLibraryChange::decode(const JsonNode& n)
{
    // Read exactly as written: nothing is trimmed here.
    CompanionLibraryChange c;
    c.id = n.required<QUuid>("id");
    c.action = n.required<Action>("action");
    c.itemID = n.required<QString>("itemID");
    c.revision = n.required<QString>("revision");
    c.title = n.required<QString>("title");
    c.text = n.required<QString>("text");
    c.publishesXArticle = n.optional<bool>("publishesXArticle");
    c.xArticleAccountKey = n.optional<QString>("xArticleAccountKey");
    c.requestsWritingHelp = n.optional<bool>("requestsWritingHelp");
    c.writingKind = n.optional<QString>("writingKind");
    c.baseScriptTitle = n.optional<QString>("baseScriptTitle");
    c.editsScript = n.optional<bool>("editsScript");
    c.createsScript = n.optional<bool>("createsScript");
    c.editsNewsletter = n.optional<bool>("editsNewsletter");
    c.baseNewsletterText = n.optional<QString>("baseNewsletterText");
    c.xFormat = n.optional<QString>("xFormat");
    c.generatesXDraft = n.optional<bool>("generatesXDraft");
    c.historySnapshot = n.optional<ContentRevision>("historySnapshot");
    c.restoresRevision = n.optional<bool>("restoresRevision");
    c.subtitle = n.optional<QString>("subtitle");
    c.contentOperation = n.optional<CompanionContentOperation>("contentOperation");
    c.basePlan = n.optional<QString>("basePlan");
    c.initialPlan = n.optional<QString>("initialPlan");
    c.ideaDraftPlatforms = n.optional<QStringList>("ideaDraftPlatforms");
    c.writingSelection = n.optional<CompanionLibraryWritingSelection>("writingSelection");
    c.mediaDraft = n.optional<CompanionMediaDraft>("mediaDraft");
    c.ideaImagePrompt = n.optional<QString>("ideaImagePrompt");
    c.withdrawsRevision = n.optional<QUuid>("withdrawsRevision");
    c.quickXAccountKey = n.optional<QString>("quickXAccountKey");
    return c;
}

// Only the id is mandatory, since it ties the answer to its change; the error, revision and URL
// are each optional.
void CompanionLibraryResult::encode(CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"id", id);
    json::optionalField(w, u"error", error);
    json::optionalField(w, u"newsletterRevision", newsletterRevision);
    json::optionalField(w, u"publicationURL", publicationURL);
    w.endObject();
}

CompanionLibraryResult CompanionLibraryResult::decode(const JsonNode& n)
{
    // The values are passed by position. The last three share one type, so exchanging two of them
    // would compile and silently mix up their contents.
    return {n.required<QUuid>("id"), n.optional<QString>("error"), n.optional<QString>("newsletterRevision"),
            n.optional<QString>("publicationURL")};
}

} // namespace quillmere
