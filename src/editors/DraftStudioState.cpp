/*
 * Holds the studio's working copy of one draft and tells listeners about changes through signals.
 * Setters for draft fields edit m_draft and end in touch(), which announces the change and marks
 * the copy dirty; markSaved and save bring it back in line with the store and clear the mark.
 * Texts read through value() come from a cache tied to the record's JSON bytes, and isStored()
 * from an answer that followRecords keeps current. Long operations run one at a time in a
 * coroutine, guarded by m_generating and a cancellation token.
 */
#include "editors/DraftStudioState.h"

#include "base/Error.h"
#include "media/VideoAttachments.h"
#include "model/XThreadText.h"
#include "platform/preferences/Preferences.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QPointer>

namespace quillmere::editors {

const QStringList& DraftStudioState::platforms()
{
    // Built once on the first call; being static, it keeps the returned reference valid.
    static const QStringList list = [] {
        QStringList words;
        for (SocialPlatform platform : allSocialPlatforms)
            words.append(rawValue(platform));
        return words;
    }();
    return list;
}

QStringList DraftStudioState::formats(const QString& platform)
{
    QStringList words;
    for (PostFormat format : formatsOffered(fromRaw<SocialPlatform>(platform)))
        words.append(rawValue(format));
    return words;
}

QString DraftStudioState::formatLabel(const QString& format)
{
    const std::optional<PostFormat> known = fromRaw<PostFormat>(format);
    if (known == PostFormat::post)
        return QStringLiteral("Single post");
    if (known == PostFormat::followup)
        return QStringLiteral("Post with reply");
    if (known == PostFormat::thread)
        return QStringLiteral("Thread");
    // Other formats are lowered and then capitalised word by word: "LONG post" becomes "Long
    // Post". Only whitespace starts a new word, so "how-to" becomes "How-to".
    QString label = format.toLower();
    bool wordStart = true;
    for (QChar& c : label) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return label;
}

bool lastChangeTouches(const Workspace& workspace, QLatin1StringView kind)
{
    // A whole change counts for whatever kind is asked about, without looking at the lists.
    const Workspace::RecordsChange& change = workspace.lastRecordsChange();
    auto holds = [kind](const QList<WorkspaceRecord>& records) {
        return std::any_of(records.cbegin(), records.cend(), [kind](const WorkspaceRecord& record) { return record.kind == kind; });
    };
    return change.whole || holds(change.added) || holds(change.removed);
}

DraftStudioState::DraftStudioState(Workspace& workspace, WorkspaceRecord initial, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_draft(std::move(initial))
{
    // The saved source ids become the selection only when each entry is text; one stray entry
    // leaves selectedSources as it was rather than restoring part of the list.
    const QJsonValue sources = m_draft.fields.value(RecordField::sourceIds);
    if (sources.isArray()) {
        QSet<QString> ids;
        bool allText = true;
        for (const QJsonValue& id : sources.toArray()) {
            allText = allText && id.isString();
            ids.insert(id.toString());
        }
        if (allText)
            selectedSources = ids;
    }
    connect(&m_workspace, &Workspace::recordsChanged, this, &DraftStudioState::followRecords);
}

bool DraftStudioState::isStored()
{
    const QString id = m_draft.fields.value(RecordField::id).toString();
    // The cached answer belongs to one id, so a working copy with another id is looked up afresh.
    if (!m_stored || m_stored->id != id) {
        // Looked up by its id, so that a save never reads every record for it.
        m_stored = StoredID{id, listedRecordWithID(m_workspace, id).has_value()};
    }
    return m_stored->stored;
}

void DraftStudioState::followRecords()
{
    // Nothing has been asked yet, so there is no answer to correct; isStored() looks it up when
    // needed.
    if (!m_stored)
        return;
    const Workspace::RecordsChange& change = m_workspace.lastRecordsChange();
    // A whole change is not matched by id: the answer is dropped and the next isStored() asks the
    // workspace.
    if (change.whole) {
        m_stored.reset();
        return;
    }
    auto holds = [this](const QList<WorkspaceRecord>& records) {
        return std::any_of(records.cbegin(), records.cend(), [this](const WorkspaceRecord& record) {
            return record.fields.value(RecordField::id).toString() == m_stored->id;
        });
    };
    // A changed record is both taken out and put in.
    if (holds(change.added))
        m_stored->stored = true;
    else if (holds(change.removed))
        m_stored->stored = false;
}

// Leaving the page stops its operation.
DraftStudioState::~DraftStudioState() { m_generationToken.cancel(); }

void DraftStudioState::changed() { Q_EMIT draftChanged(); }

void DraftStudioState::touch()
{
    // draftChanged goes out for each edit, dirtyChanged only when the copy turns from clean to
    // dirty.
    changed();
    if (!m_dirty) {
        m_dirty = true;
        Q_EMIT dirtyChanged(true);
    }
}

void DraftStudioState::setImageProviderConnected(bool connected)
{
    if (imageProviderConnected == connected)
        return;
    imageProviderConnected = connected;
    changed();
}

void DraftStudioState::replaceDraft(WorkspaceRecord record)
{
    // Leaves the dirty mark as it is, unlike restoreWorkingCopy, which sets it, and markSaved,
    // which clears it.
    m_draft = std::move(record);
    changed();
}

void DraftStudioState::restoreWorkingCopy(WorkspaceRecord record)
{
    m_draft = std::move(record);
    touch();
}

void DraftStudioState::markSaved(WorkspaceRecord stored)
{
    m_draft = std::move(stored);
    changed();
    if (m_dirty) {
        m_dirty = false;
        Q_EMIT dirtyChanged(false);
    }
}

QString DraftStudioState::value(const QString& key) const
{
    // Unchanged bytes are recognised by address and length, not by content. m_readFrom shares the
    // buffer it was read from and so keeps it allocated, which means a new buffer cannot turn up
    // at the same address while the cache refers to it.
    const QByteArray& fields = m_draft.fields.toJson();
    if (fields.constData() != m_readFrom.constData() || fields.size() != m_readFrom.size()) {
        m_readFrom = fields;
        m_readTexts.clear();
    }
    const auto known = m_readTexts.constFind(key);
    if (known != m_readTexts.constEnd())
        return *known;
    return *m_readTexts.insert(key, m_draft[key]);
}

void DraftStudioState::setValue(const QString& key, const QString& text)
{
    m_draft.fields.insert(key, text);
    // Primes the cache with the new bytes and the text just set, so the next read of this key
    // needs no lookup in the record.
    m_readFrom = m_draft.fields.toJson();
    m_readTexts.clear();
    m_readTexts.insert(key, text);
    touch();
}

QString DraftStudioState::replyValue(const QString& key) const
{
    const QJsonValue entry = m_draft.fields.value(RecordField::replyTo).toObject().value(key);
    return entry.isString() ? entry.toString() : QString();
}

void DraftStudioState::setReplyValue(const QString& key, const QString& text)
{
    // Anything but a map of texts starts over as an empty map.
    QJsonObject reply = m_draft.fields.value(RecordField::replyTo).toObject();
    for (auto it = reply.constBegin(); it != reply.constEnd(); ++it) {
        if (!it.value().isString()) {
            // The loop has to stop here, because the assignment leaves its iterators pointing into
            // the old object.
            reply = {};
            break;
        }
    }
    reply.insert(key, text);
    m_draft.fields.insert(RecordField::replyTo, reply);
    touch();
}

QString DraftStudioState::linkedInDestination() const
{
    const QJsonValue urn = m_draft.fields.value(RecordField::linkedinDestination).toObject().value(QStringLiteral("urn"));
    return urn.isString() ? urn.toString() : QString();
}

void DraftStudioState::setLinkedInDestination(const QString& urn)
{
    // Only a destination from the list given to setLinkedInDestinations can be stored; with an
    // unknown urn, or before that list is set, the field is removed.
    const auto found = std::find_if(m_linkedInDestinations.cbegin(), m_linkedInDestinations.cend(),
                                    [&](const LinkedInDestination& destination) { return destination.urn == urn; });
    if (found != m_linkedInDestinations.cend())
        m_draft.fields.insert(RecordField::linkedinDestination, found->fields());
    else
        m_draft.fields.remove(RecordField::linkedinDestination);
    touch();
}

void DraftStudioState::setLinkedInDestinations(QList<LinkedInDestination> destinations)
{
    m_linkedInDestinations = std::move(destinations);
}

void DraftStudioState::setPlatform(const QString& platform)
{
    if (platform == value(RecordField::platform))
        return;
    m_draft.fields.insert(RecordField::platform, platform);
    // A format the new platform does not offer is replaced by the first one it does, so the
    // offered list must not be empty.
    const QStringList offered = formats(platform);
    if (!offered.contains(value(RecordField::format)))
        m_draft.fields.insert(RecordField::format, offered.first());
    touch();
}

QList<DraftMediaKind> DraftStudioState::attachedKinds() const
{
    // Only a JSON object counts as an attachment. The kinds come out in the order of
    // allDraftMediaKinds, not in the order they were attached.
    QList<DraftMediaKind> kinds;
    for (DraftMediaKind kind : allDraftMediaKinds) {
        if (m_draft.fields.value(rawValue(kind)).isObject())
            kinds.append(kind);
    }
    return kinds;
}

void DraftStudioState::setAttachment(const QJsonObject& media, DraftMediaKind kind)
{
    if (kind == DraftMediaKind::video) {
        media::putVideo(m_draft, media);
    } else {
        m_draft.setDraftMedia(media, kind);
        const std::optional<PostFormat> format = m_draft.postFormat();
        // Only a single post or a video post switches to the image format; a thread or a reply
        // keeps its own format with the image attached.
        if ((format == PostFormat::post || format == PostFormat::video) && formatsOffered(m_draft.platform()).contains(PostFormat::image))
            m_draft.fields.insert(RecordField::format, rawValue(PostFormat::image));
    }
    touch();
}

int DraftStudioState::characterCount() const
{
    // Counts with the X thread text rules, whatever platform the draft is for.
    return int(XThreadText::characters(value(RecordField::content)));
}

void DraftStudioState::save(bool toSchedule)
{
    // isStored() has to be asked before the store writes, or a first save would no longer count as
    // new writing. If the plan or the store throws, the working copy and its dirty mark stay as
    // they were.
    DraftSavePlan plan = planKnownDraftSave(m_draft, isStored(), toSchedule, m_workspace.now(), m_hashtags);
    WorkspaceRecord stored = m_workspace.save(std::move(plan.record));
    // A draft that already holds a slot is not made ready again, so it gets the plain "Draft
    // saved" notice, yet scheduleRequested is still emitted at the end.
    const bool ready = toSchedule && stored.scheduleState() == ScheduleStatus::ready;
    m_workspace.setNotice(ready ? QStringLiteral("Ready to schedule") : QStringLiteral("Draft saved"));
    m_draft = stored;
    changed();
    m_dirty = false;
    Q_EMIT dirtyChanged(false);
    if (plan.newWriting && m_preferences) {
        const int completed = m_preferences->get(Preferences::Key::completedWriting).toInt();
        // The count stops at 5: a stored 4 becomes 5, and 5 is not raised further.
        if (completed <= 4)
            m_preferences->set(Preferences::Key::completedWriting, completed + 1);
    }
    if (toSchedule)
        Q_EMIT scheduleRequested(stored);
}

void DraftStudioState::applyProofreading(const QString& title, const QString& body)
{
    // Both texts are set before the single touch(), so listeners are not told of a new title
    // beside the old body.
    m_draft.setText(RecordField::title, title);
    m_draft.setText(RecordField::content, body);
    touch();
}

void DraftStudioState::runGeneration(const QString& status, Operation operation)
{
    if (m_generating)
        return;
    m_generationStatus = status;
    m_generating = true;
    // Each run gets a fresh token, since the previous one may have been cancelled.
    m_generationToken = CancellationToken();
    Q_EMIT generationChanged(true);
    QCoro::connect(generate(std::move(operation), m_generationToken), this, [] {});
}

void DraftStudioState::cancelGeneration()
{
    // Only signals the token; m_generating stays true until the operation returns, so a new run
    // cannot start before then.
    if (m_generating)
        m_generationToken.cancel();
}

QCoro::Task<void> DraftStudioState::generate(Operation operation, CancellationToken token)
{
    // This object may be destroyed while the operation is suspended, so the failure and the token
    // live in the coroutine's own frame, and self is tested before a member is touched.
    QPointer<DraftStudioState> self(this);
    std::optional<QString> failure;
    try {
        co_await operation(token);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    // A cancelled run ends without an error message, even if its operation threw.
    if (failure && !token.isCancelled())
        m_workspace.setError(*failure);
    m_generating = false;
    Q_EMIT generationChanged(false);
}

} // namespace quillmere::editors
