#include "companion/LibrarySnapshot.h"

#include "base/UnicodeText.h"
#include "companion/CompanionMirror.h"
#include "media/WorkspaceMedia.h"
#include "publishing/PublishedPostFeed.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"
#include "workspace/RevisionComments.h"
#include "workspace/Workspace.h"
#include "writing/DevelopIdeaArtwork.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <set>

namespace quillmere::companion {

namespace {

using Item = CompanionLibrary::Item;

// How many long-form records a walk of them reads from the store at once.
constexpr qsizetype longFormBatch = 64;

// The scalar values of a string's canonical form, which the orders compare.
QList<uint> scalars(const QString& text) { return unicodeText::canonical(text).toUcs4(); }

bool scalarsLess(const QList<uint>& a, const QList<uint>& b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

// Strings compared by the Unicode scalar values of their canonical forms: no locale, no case folding.
bool scalarLess(const QString& a, const QString& b) { return scalarsLess(scalars(a), scalars(b)); }

// A record of the snapshot's lists as its summary (or the read lists) tells it: enough to sort
// and group it. The record itself is read only when it is offered.
struct Candidate {
    QString id;
    QString kind;
    QString projectID;
    QString title;
    QString updatedAt;
    bool trashed = false;
    bool video = false;
    // A draft posted or being posted, which the library leaves out.
    bool posted = false;
    // The store's row; the read lists' record instead, where they answer.
    qint64 row = 0;
    std::optional<WorkspaceRecord> listed;
    QList<uint> updatedScalars;
    QList<uint> idScalars;
};

// Newest `updatedAt` first (the stored texts compared), then the greater id. Stable: candidates
// that neither orders keep their places (current ones first, each newest row first).
void sortByItemOrder(QList<Candidate>& candidates)
{
    for (Candidate& candidate : candidates) {
        candidate.updatedScalars = scalars(candidate.updatedAt);
        candidate.idScalars = scalars(candidate.id);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.updatedAt != b.updatedAt)
            return scalarsLess(b.updatedScalars, a.updatedScalars);
        return scalarsLess(b.idScalars, a.idScalars);
    });
}

bool isSnapshotKind(const QString& kind)
{
    return kind == RecordKind::draft || kind == RecordKind::idea || isLongFormKind(kind);
}

Candidate candidateOf(const WorkspaceRecord& record, bool trashed)
{
    const auto status = record.scheduleState();
    return Candidate{.id = record.id(),
                     .kind = record.kind,
                     .projectID = record.projectID(),
                     .title = record.title(),
                     .updatedAt = record[RecordField::updatedAt],
                     .trashed = trashed,
                     .video = record.fields.value(RecordField::video).isObject(),
                     .posted = record.kind == RecordKind::draft
                         && (status == ScheduleStatus::posted || status == ScheduleStatus::posting),
                     .row = 0,
                     .listed = record,
                     .updatedScalars = {},
                     .idScalars = {}};
}

// The drafts, ideas and long-form pieces of the read lists: the current ones, then those in Trash.
QList<Candidate> listedCandidates(const Workspace& workspace)
{
    QList<Candidate> candidates;
    for (const WorkspaceRecord& record : workspace.records())
        if (isSnapshotKind(record.kind))
            candidates.append(candidateOf(record, false));
    for (const WorkspaceRecord& record : workspace.trashedRecords())
        if (isSnapshotKind(record.kind))
            candidates.append(candidateOf(record, true));
    return candidates;
}

// The same from the summaries, in the same order, where the store chooses before the lists are
// read; nothing where it does not, or where it refuses the read (the lists answer then).
std::optional<QList<Candidate>> storedCandidates(const Workspace& workspace)
{
    if (workspace.recordsRead() || !workspace.storeChooses())
        return std::nullopt;
    try {
        QList<Candidate> candidates;
        std::vector<qint64> unstamped;
        for (const QLatin1StringView kind : {RecordKind::draft, RecordKind::idea, RecordKind::newsletter, RecordKind::script,
                                              RecordKind::article}) {
            const bool visited = workspace.visitSummaries(kind, std::nullopt, [&](const RecordSummary& summary) {
                if (!summary.listed)
                    return true;
                if (!summary.updatedAt)
                    unstamped.push_back(summary.row);
                candidates.append(Candidate{.id = summary.id,
                                            .kind = summary.kind,
                                            .projectID = summary.projectID,
                                            .title = summary.title,
                                            .updatedAt = summary.updatedAt.value_or(QString()),
                                            .trashed = summary.trashed,
                                            .video = summary.video,
                                            .posted = summary.scheduleState == ScheduleStatus::posted
                                                || summary.scheduleState == ScheduleStatus::posting,
                                            .row = summary.row,
                                            .listed = std::nullopt,
                                            .updatedScalars = {},
                                            .idScalars = {}});
                return true;
            });
            if (!visited)
                return std::nullopt;
        }
        // A summary written by a program that kept no update time's text: its record tells it.
        if (!unstamped.empty()) {
            QHash<QString, QString> stamps;
            for (const WorkspaceRecord& record : workspace.storedAtRows(unstamped))
                stamps.insert(record.id(), record[RecordField::updatedAt]);
            const std::set<qint64> rows(unstamped.begin(), unstamped.end());
            QSet<QString> gone;
            for (Candidate& candidate : candidates) {
                if (!rows.contains(candidate.row))
                    continue;
                if (const auto stamp = stamps.constFind(candidate.id); stamp != stamps.cend())
                    candidate.updatedAt = *stamp;
                else
                    gone.insert(candidate.id);
            }
            candidates.removeIf([&gone](const Candidate& candidate) { return gone.contains(candidate.id); });
        }
        // As the lists hold them: the current ones, then those in Trash, each newest row first.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.trashed != b.trashed)
                return b.trashed;
            return a.row > b.row;
        });
        return candidates;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The records of candidates: the read lists' own, or read from the store by their rows, a batch
// at a time as a walk reaches them, so that only the records offered are read.
class CandidateRecords {
public:
    explicit CandidateRecords(const Workspace& workspace)
        : m_workspace(workspace)
    {
    }

    // The record of `group[at]`, reading with it up to `batch` more of the group from there on
    // that `ahead` takes; none when it is no longer stored.
    const WorkspaceRecord* of(const QList<const Candidate*>& group, qsizetype at, qsizetype batch,
                              const std::function<bool(const Candidate&)>& ahead = {})
    {
        const Candidate& candidate = *group.at(at);
        if (candidate.listed)
            return &*candidate.listed;
        if (const auto known = m_read.find(candidate.id); known != m_read.end())
            return known->second ? &*known->second : nullptr;
        std::vector<qint64> rows;
        QStringList ids;
        for (qsizetype i = at; i < group.size() && qsizetype(rows.size()) < batch; ++i) {
            const Candidate& next = *group.at(i);
            if (i > at && ((ahead && !ahead(next)) || m_read.contains(next.id)))
                continue;
            rows.push_back(next.row);
            ids.append(next.id);
        }
        try {
            for (WorkspaceRecord& record : m_workspace.storedAtRows(rows)) {
                const QString id = record.id();
                m_read.try_emplace(id, std::move(record));
            }
        } catch (const std::exception&) {
            // A read the store refuses: each record is looked up on its own, as the lists show it.
            for (const QString& id : std::as_const(ids))
                if (!m_read.contains(id))
                    m_read.try_emplace(id, shownRecordWithID(m_workspace, id));
        }
        // A row that holds another record now, or none, gives none.
        for (const QString& id : std::as_const(ids))
            m_read.try_emplace(id, std::nullopt);
        const std::optional<WorkspaceRecord>& found = m_read.at(candidate.id);
        return found ? &*found : nullptr;
    }

private:
    const Workspace& m_workspace;
    std::map<QString, std::optional<WorkspaceRecord>> m_read;
};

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

// The fewest bytes the index entry of a long-form piece can take: its item with what its summary
// tells (id, update time, kind, project and title) and every other field at its shortest. A piece
// that would not fit even so is passed over without reading its record.
qsizetype leastLongFormSize(const Candidate& candidate, Item::Kind kind)
{
    Item least;
    least.id = candidate.id;
    least.revision = candidate.updatedAt;
    least.kind = kind;
    least.projectID = candidate.projectID;
    least.title = candidate.title;
    // A long body is left out of the entry, which then says so in the shorter word.
    least.shortened = true;
    if (kind == Item::Kind::newsletter)
        least.platform = QStringLiteral("substack");
    return encodedSize(least);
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
    const QList<WorkspaceRecord> mirrored = mirroredRecords(workspace);
    QStringList candidates;
    for (const CompanionPost& post : companionPosts(workspace, mirrored))
        candidates.append(post.id);
    for (const CompanionPublication& published : publishing::PublishedPostFeed::entries(mirrored))
        candidates.append(published.id);

    // The mirrored records hold every current record a candidate names; one they do not is read by its id.
    QHash<QString, const WorkspaceRecord*> current;
    for (const WorkspaceRecord& record : mirrored)
        if (!current.contains(record.id()))
            current.insert(record.id(), &record);
    std::map<QString, std::optional<WorkspaceRecord>> readByID;
    const auto recordWithID = [&](const QString& id) -> const WorkspaceRecord* {
        if (const WorkspaceRecord* record = current.value(id))
            return record;
        auto read = readByID.find(id);
        if (read == readByID.end())
            read = readByID.emplace(id, listedRecordWithID(workspace, id)).first;
        return read->second ? &*read->second : nullptr;
    };
    QMap<QString, QByteArray> previews;
    qsizetype budget = additionalPreviewBytes;
    for (const QString& id : candidates) {
        if (itemIDs.contains(id) || previews.contains(id))
            continue;
        if (budget < additionalPreviewReserve)
            break;
        const WorkspaceRecord* record = recordWithID(id);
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

    // Drafts and ideas, current and in Trash, of the listed projects.
    std::optional<QList<Candidate>> stored = storedCandidates(workspace);
    const QList<Candidate> candidates = stored ? std::move(*stored) : listedCandidates(workspace);
    QList<Candidate> pool;
    QList<Candidate> longForm;
    bool newslettersOutside = false;
    for (const Candidate& candidate : candidates) {
        if (isLongFormKind(candidate.kind)) {
            if (candidate.trashed)
                continue;
            if (listed.contains(candidate.projectID))
                longForm.append(candidate);
            else if (candidate.kind == RecordKind::newsletter)
                newslettersOutside = true;
        } else if (listed.contains(candidate.projectID) && !candidate.posted) {
            pool.append(candidate);
        }
    }
    sortByItemOrder(pool);

    ImagePreviews ownPreviews;
    ImagePreviews& previews = reads.previews ? *reads.previews : ownPreviews;
    SnapshotBuilder builder(workspace, services, previews);
    CandidateRecords records(workspace);
    qsizetype total = 0;
    for (const auto& [groupKind, inTrash] : {std::pair{Item::Kind::draft, false}, std::pair{Item::Kind::draft, true},
                                              std::pair{Item::Kind::idea, false}, std::pair{Item::Kind::idea, true}}) {
        const Item::Kind kind = groupKind;
        const bool trashed = inTrash;
        const QString kindText = rawValue(kind);
        QList<const Candidate*> group;
        for (const Candidate& candidate : pool)
            if (candidate.kind == kindText && candidate.trashed == trashed)
                group.append(&candidate);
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
        const auto withVideo = [](const Candidate& candidate) { return candidate.video; };
        if (kind == Item::Kind::draft && !trashed)
            for (qsizetype i = 0; i < group.size(); ++i) {
                if (admitted.size() >= snapshotVideoDraftLimit)
                    break;
                if (!group.at(i)->video)
                    continue;
                if (const WorkspaceRecord* record = records.of(group, i, snapshotVideoDraftLimit, withVideo))
                    offer(*record);
            }
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (admitted.size() >= snapshotGroupLimit)
                break;
            if (const WorkspaceRecord* record = records.of(group, i, snapshotGroupLimit - admitted.size()))
                offer(*record);
        }
        QSet<QString> appended;
        for (const Candidate* candidate : std::as_const(group))
            if (admitted.contains(candidate->id) && !appended.contains(candidate->id)) {
                library.items.append(admitted.value(candidate->id));
                appended.insert(candidate->id);
            }
        if (admitted.size() < group.size())
            library.hasMore = true;
    }
    if (!library.hasMore && library.projects.size() < projects.size())
        library.hasMore = true;

    // Newsletters, scripts and articles, current ones only.
    sortByItemOrder(longForm);
    QList<const Candidate*> longFormWalk;
    for (const Candidate& candidate : std::as_const(longForm))
        longFormWalk.append(&candidate);
    QList<Item> newsletters, scripts, articles;
    qsizetype longTotal = 0;
    qsizetype newsletterRecords = 0;
    for (qsizetype i = 0; i < longFormWalk.size(); ++i) {
        const auto kind = itemKind(longFormWalk.at(i)->kind);
        if (kind == Item::Kind::newsletter)
            ++newsletterRecords;
        if (!kind)
            continue;
        if (!longFormWalk.at(i)->listed && longTotal + leastLongFormSize(*longFormWalk.at(i), *kind) + 1 > snapshotLongFormBytes)
            continue;
        const WorkspaceRecord* record = records.of(longFormWalk, i, longFormBatch);
        if (!record)
            continue;
        Item item = builder.build(*record, *kind, false);
        const qsizetype size = encodedSize(item);
        if (size < 0 || longTotal + size + 1 > snapshotLongFormBytes)
            continue;
        longTotal += size + 1;
        item.imagePreview = builder.preview(*record);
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
