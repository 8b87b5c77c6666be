#include "companion/LibrarySnapshot.h"

#include "base/UnicodeText.h"
#include "companion/CompanionMirror.h"
#include "media/WorkspaceMedia.h"
#include "publishing/PublishedPostFeed.h"
#include "workspace/RecordKinds.h"
#include "workspace/RevisionComments.h"
#include "workspace/Workspace.h"
#include "writing/DevelopIdeaArtwork.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace quillmere::companion {

namespace {

using Item = CompanionLibrary::Item;

// Strings compared by the Unicode scalar values of their canonical forms: no locale, no case folding.
bool scalarLess(const QString& a, const QString& b)
{
    const QList<uint> left = unicodeText::canonical(a).toUcs4();
    const QList<uint> right = unicodeText::canonical(b).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

// Newest `updatedAt` first, then the greater id.
bool itemOrder(const WorkspaceRecord& a, const WorkspaceRecord& b)
{
    const QString au = a[RecordField::updatedAt];
    const QString bu = b[RecordField::updatedAt];
    if (au != bu)
        return scalarLess(bu, au);
    return scalarLess(b.id(), a.id());
}

std::optional<QString> nonEmptyText(const WorkspaceRecord& record, QAnyStringView key)
{
    const QString text = record[key];
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> stringField(const WorkspaceRecord& record, QAnyStringView key)
{
    const QJsonValue value = record.fields.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

qsizetype encodedSize(const Item& item)
{
    try {
        return json::encodeCompanionJson(item.indexEntry()).size();
    } catch (...) {
        return -1;
    }
}

class SnapshotBuilder {
public:
    SnapshotBuilder(Workspace& workspace, const LibraryServices& services, ImagePreviews& previews)
        : m_workspace(workspace)
        , m_services(services)
        , m_previews(previews)
    {
    }

    // The preview of the record's picture (its image, else its cover), else of its video's
    // thumbnail; none when neither gives one.
    std::optional<QByteArray> preview(const WorkspaceRecord& record) const
    {
        try {
            if (const std::optional<QString> image = media::imageURL(m_workspace, record)) {
                if (std::optional<QByteArray> made = m_previews.of(*image))
                    return made;
            }
            if (const std::optional<QString> thumbnail = media::videoThumbnailURL(m_workspace, record))
                return m_previews.of(*thumbnail);
        } catch (...) {
            // A picture that cannot be found or read only goes without a preview.
        }
        return std::nullopt;
    }

    // The last four review comments. A draft's or an idea's comment without text is left out, its
    // text cut to 1,000 characters, and its state says whether the request waits for a draft;
    // a long-form piece keeps every comment's date and state (always set), and its notes whole.
    void setNotes(Item& item, const WorkspaceRecord& record, bool longForm) const
    {
        const QList<QJsonObject> comments = record.comments();
        const QStringList applied = record.appliedRevisionCommentIDs();
        const bool accepts = acceptsRevisionComments(record);
        QStringList notes;
        QStringList dates;
        QList<std::optional<QString>> states;
        bool anyState = false;
        for (qsizetype i = std::max<qsizetype>(0, comments.size() - 4); i < comments.size(); ++i) {
            const QJsonObject& comment = comments.at(i);
            const QJsonValue text = comment.value(RecordField::text);
            if (text.isString())
                notes.append(longForm ? text.toString() : unicodeText::leadingCharacters(text.toString(), 1000));
            else if (!longForm)
                continue;
            dates.append(comment.value(RecordField::at).toString());
            const QJsonValue request = comment.value(RecordField::revisionRequestID);
            std::optional<QString> state;
            if (request.isString()) {
                state = applied.contains(request.toString()) ? QStringLiteral("applied")
                      : accepts || longForm                   ? QStringLiteral("pending")
                                                              : QStringLiteral("waitingForDraft");
                anyState = true;
            }
            states.append(state);
        }
        item.notes = notes;
        item.noteDates = dates;
        if (anyState || longForm)
            item.noteStates = states;
    }

    Item build(const WorkspaceRecord& record, Item::Kind kind, bool trashed) const
    {
        const bool longForm = kind == Item::Kind::newsletter || kind == Item::Kind::script || kind == Item::Kind::article;
        Item item;
        item.id = record.id();
        item.revision = record[RecordField::updatedAt];
        item.kind = kind;
        item.projectID = record.projectID();
        item.title = record.title();
        item.body = record.body();
        item.platform = kind == Item::Kind::newsletter ? QStringLiteral("substack") : record[RecordField::platform];
        if (longForm) {
            item.status = record[RecordField::state];
        } else {
            const QString schedule = record.scheduleStatus();
            item.status = schedule.isEmpty() ? record[RecordField::status] : schedule;
        }
        setNotes(item, record, longForm);
        item.referenceID = record.referenceID();
        item.writingReply = nonEmptyText(record, RecordField::notesReply);
        item.writingError = nonEmptyText(record, RecordField::writingRequestError);
        item.planMarkdown = stringField(record, RecordField::planMarkdown);
        item.previousPlanMarkdown = stringField(record, QStringLiteral("previousPlanMarkdown"));
        if (m_services.revisionRequests)
            item.revisionRequests = m_services.revisionRequests(record);
        try {
            item.history = m_workspace.revisionHistory(record);
        } catch (...) {
            item.history.reset();
        }
        if (kind == Item::Kind::article) {
            item.publicationStatus = record[QStringLiteral("articlePublicationStatus")];
            item.publicationURL = record[QStringLiteral("articleURL")];
            item.publicationError = record[QStringLiteral("articlePublicationError")];
        }
        if (longForm)
            return item;
        if (record.fields.value(RecordField::video).isObject())
            item.attachment = Item::Attachment::video;
        else if (record.fields.value(RecordField::image).isObject())
            item.attachment = Item::Attachment::image;
        item.isTrashed = trashed;
        if (record.fields.value(RecordField::manualQuote) == QJsonValue(true))
            item.requiresMacScheduling = true;
        if (kind == Item::Kind::draft) {
            item.format = record[RecordField::format];
            if (record.fields.value(RecordField::mobileGenerationPending) == QJsonValue(true))
                item.generationStatus = nonEmptyText(record, RecordField::generationError)
                                            .value_or(QStringLiteral("Waiting for this computer to generate this draft."));
        } else {
            QMap<QString, QString> drafted = record.draftVersions();
            const QJsonObject mobile = record.fields.value(QStringLiteral("mobileWritingVersions")).toObject();
            const bool allText = std::all_of(mobile.begin(), mobile.end(), [](const QJsonValue& v) { return v.isString(); });
            if (allText)
                for (auto it = mobile.begin(); it != mobile.end(); ++it)
                    if (!drafted.contains(it.key()))
                        drafted.insert(it.key(), it.value().toString());
            item.draftedIdeaPlatforms = drafted.keys();
            if (!drafted.isEmpty())
                item.draftedIdeaIDs = drafted;
        }
        return item;
    }

    Workspace& m_workspace;
    const LibraryServices& m_services;
    ImagePreviews& m_previews;
};

void setCapabilities(CompanionLibrary& library)
{
    for (std::optional<bool>* flag :
         {&library.supportsDraftEdits, &library.supportsNewsletterEdits, &library.supportsItemManagement,
          &library.supportsXReplyArticles, &library.supportsXThreads, &library.supportsXParagraphs,
          &library.supportsRevisionHistory, &library.supportsXArticlePublishing, &library.supportsLinkedInArticles,
          &library.supportsRevisionWithdrawal, &library.supportsQuickXPost, &library.supportsWritingTools,
          &library.supportsContentPlans, &library.supportsClaudeIdeaDrafts, &library.supportsMediaDrafts,
          &library.supportsIdeaImages, &library.supportsScripts})
        *flag = true;
}

std::optional<Item::Kind> itemKind(const QString& kind) { return fromRaw<Item::Kind>(kind); }

// Previews of the upcoming and published posts that are not items of the library, for the phone's
// schedule and published lists, within their byte budget; absent when there is none.
void setAdditionalPreviews(CompanionLibrary& library, const Workspace& workspace, const QSet<QString>& listed,
                           const SnapshotBuilder& builder)
{
    QSet<QString> itemIDs;
    for (const QList<Item>* list : {&library.items, &*library.newsletters, &*library.scripts, &*library.articles})
        for (const Item& item : *list)
            itemIDs.insert(item.id);
    QStringList candidates;
    for (const CompanionPost& post : companionPosts(workspace))
        candidates.append(post.id);
    for (const CompanionPublication& published : publishing::PublishedPostFeed::entries(workspace.records()))
        candidates.append(published.id);

    QHash<QString, const WorkspaceRecord*> current;
    for (const WorkspaceRecord& record : workspace.records())
        if (!current.contains(record.id()))
            current.insert(record.id(), &record);
    QMap<QString, QByteArray> previews;
    qsizetype budget = additionalPreviewBytes;
    for (const QString& id : candidates) {
        if (itemIDs.contains(id) || previews.contains(id))
            continue;
        if (budget < additionalPreviewReserve)
            break;
        const WorkspaceRecord* record = current.value(id);
        if (!record || !listed.contains(record->projectID()))
            continue;
        const std::optional<QByteArray> preview = builder.preview(*record);
        if (!preview || preview->size() > budget)
            continue;
        previews.insert(id, *preview);
        budget -= preview->size();
    }
    if (!previews.isEmpty())
        library.additionalImagePreviews = previews;
}

} // namespace

std::optional<QByteArray> ImagePreviews::of(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return std::nullopt;
    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    auto kept = m_kept.find(path);
    if (kept == m_kept.end() || kept->size != size || kept->modified != modified)
        kept = m_kept.insert(path, Kept{size, modified, IdeaArtwork::preview(path), false});
    kept->used = true;
    return kept->preview;
}

void ImagePreviews::forgetUnused()
{
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (!it->used) {
            it = m_kept.erase(it);
        } else {
            it->used = false;
            ++it;
        }
    }
}

CompanionLibrary makeCompanionLibrary(Workspace& workspace, const QUuid& workspaceID, const LibraryServices& services,
                                      const SnapshotReads& reads)
{
    CompanionLibrary library(workspaceID, workspace.now());
    setCapabilities(library);
    if (const std::optional<ManagedSocialAccount>& x = reads.xAccount) {
        library.xArticleAccountKey = x->connectionKey();
        library.xArticleAccountName = x->username.isEmpty() ? x->name : QStringLiteral("@") + x->username;
    }
    library.supportsAgentFeatures = services.agentConnected && services.agentConnected();
    if (const std::optional<WritingEnvironment>& writing = reads.writing) {
        library.writingAgent = companionWritingAgent(*writing);
        library.writingProviders = companionWritingProviders(*writing);
        if (writing->imageKeyStored)
            library.ideaImageProvider = displayName(imageProvider(*writing));
    }
    if (services.postingWindow) {
        QMap<QString, CompanionPostingWindow> windows;
        for (const SocialPlatform platform : allSocialPlatforms)
            if (platform != SocialPlatform::tiktok)
                windows.insert(rawValue(platform), services.postingWindow(workspace.settings(), rawValue(platform)));
        library.postingWindows = windows;
    }
    library.postingTimeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());

    // Projects: the selected one first, then by title and id.
    QList<WorkspaceRecord> projects = workspace.projects();
    const QString selected = workspace.projectID();
    std::stable_sort(projects.begin(), projects.end(), [&](const WorkspaceRecord& a, const WorkspaceRecord& b) {
        const bool aFirst = a.id() == selected;
        if (aFirst != (b.id() == selected))
            return aFirst;
        if (a.title() != b.title())
            return scalarLess(a.title(), b.title());
        return scalarLess(a.id(), b.id());
    });
    QSet<QString> listed;
    for (qsizetype i = 0; i < projects.size() && i < snapshotProjectLimit; ++i) {
        const WorkspaceRecord& project = projects.at(i);
        library.projects.append({project.id(), unicodeText::leadingCharacters(project.title(), 100)});
        listed.insert(project.id());
    }

    // Drafts and ideas, current and in Trash.
    QSet<QString> trashIDs;
    QList<WorkspaceRecord> pool;
    const auto admitToPool = [&](const WorkspaceRecord& record) {
        if (!listed.contains(record.projectID()))
            return;
        const auto status = record.scheduleState();
        if (record.kind == RecordKind::idea
            || (record.kind == RecordKind::draft && status != ScheduleStatus::posted && status != ScheduleStatus::posting))
            pool.append(record);
    };
    for (const WorkspaceRecord& record : workspace.records())
        admitToPool(record);
    for (const WorkspaceRecord& record : workspace.trashedRecords()) {
        trashIDs.insert(record.id());
        admitToPool(record);
    }
    std::stable_sort(pool.begin(), pool.end(), itemOrder);

    ImagePreviews ownPreviews;
    ImagePreviews& previews = reads.previews ? *reads.previews : ownPreviews;
    SnapshotBuilder builder(workspace, services, previews);
    qsizetype total = 0;
    for (const auto& [groupKind, inTrash] : {std::pair{Item::Kind::draft, false}, std::pair{Item::Kind::draft, true},
                                              std::pair{Item::Kind::idea, false}, std::pair{Item::Kind::idea, true}}) {
        const Item::Kind kind = groupKind;
        const bool trashed = inTrash;
        const QString kindText = rawValue(kind);
        QList<WorkspaceRecord> group;
        for (const WorkspaceRecord& record : pool)
            if (record.kind == kindText && trashIDs.contains(record.id()) == trashed)
                group.append(record);
        QMap<QString, Item> admitted;
        qsizetype groupBytes = 0;
        const auto offer = [&](const WorkspaceRecord& record) {
            if (admitted.size() >= snapshotGroupLimit || admitted.contains(record.id()))
                return;
            Item item = builder.build(record, kind, trashed);
            const qsizetype size = encodedSize(item);
            if (size < 0 || groupBytes + size > snapshotGroupBytes || total + size > snapshotItemBytes)
                return;
            item.imagePreview = builder.preview(record);
            admitted.insert(record.id(), item);
            groupBytes += size;
            total += size;
        };
        if (kind == Item::Kind::draft && !trashed)
            for (const WorkspaceRecord& record : group) {
                if (admitted.size() >= snapshotVideoDraftLimit)
                    break;
                if (record.fields.value(RecordField::video).isObject())
                    offer(record);
            }
        for (const WorkspaceRecord& record : group) {
            if (admitted.size() >= snapshotGroupLimit)
                break;
            offer(record);
        }
        QSet<QString> appended;
        for (const WorkspaceRecord& record : group)
            if (admitted.contains(record.id()) && !appended.contains(record.id())) {
                library.items.append(admitted.value(record.id()));
                appended.insert(record.id());
            }
        if (admitted.size() < group.size())
            library.hasMore = true;
    }
    if (!library.hasMore && library.projects.size() < projects.size())
        library.hasMore = true;

    // Newsletters, scripts and articles, current ones only.
    QList<WorkspaceRecord> longForm;
    bool newslettersOutside = false;
    for (const WorkspaceRecord& record : workspace.records()) {
        if (!isLongFormKind(record.kind))
            continue;
        if (listed.contains(record.projectID()))
            longForm.append(record);
        else if (record.kind == RecordKind::newsletter)
            newslettersOutside = true;
    }
    std::stable_sort(longForm.begin(), longForm.end(), itemOrder);
    QList<Item> newsletters, scripts, articles;
    qsizetype longTotal = 0;
    qsizetype newsletterRecords = 0;
    for (const WorkspaceRecord& record : longForm) {
        const auto kind = itemKind(record.kind);
        if (kind == Item::Kind::newsletter)
            ++newsletterRecords;
        if (!kind)
            continue;
        Item item = builder.build(record, *kind, false);
        const qsizetype size = encodedSize(item);
        if (size < 0 || longTotal + size + 1 > snapshotLongFormBytes)
            continue;
        longTotal += size + 1;
        item.imagePreview = builder.preview(record);
        (*kind == Item::Kind::newsletter ? newsletters : *kind == Item::Kind::script ? scripts : articles).append(item);
    }
    library.newsletters = newsletters;
    library.scripts = scripts;
    library.articles = articles;
    library.hasMoreNewsletters = newsletters.size() < newsletterRecords || newslettersOutside;
    if (!library.hasMore && newsletters.size() + scripts.size() + articles.size() < longForm.size())
        library.hasMore = true;
    setAdditionalPreviews(library, workspace, listed, builder);
    previews.forgetUnused();
    return library;
}

void updateLibrarySnapshot(CompanionLibrary& stored, const CompanionLibrary& snapshot, const QDateTime& now)
{
    // The snapshot's own fields: everything but the document's identity, switch, the phone's
    // queue, the answers, the additional previews and the stamp.
    CompanionLibrary merged = snapshot;
    merged.workspaceID = stored.workspaceID;
    merged.enabled = stored.enabled;
    merged.pending = stored.pending;
    merged.results = stored.results;
    merged.additionalImagePreviews = stored.additionalImagePreviews;
    merged.updatedAt = stored.updatedAt;
    if (merged == stored)
        return;
    merged.updatedAt = now;
    stored = std::move(merged);
}

} // namespace quillmere::companion
