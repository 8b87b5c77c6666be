#pragma once
// The draft studio's page state, apart from any widget: the working copy of one draft that every
// edit writes into, whether it holds unsaved edits, the format list of its platform, the attached
// media, and the one long operation (drafting, rewriting, fetching, image work) the page may run at
// a time. The page's widgets bind to it; tests drive it without a window.

#include "accounts/LinkedInDestination.h"
#include "base/CancellationToken.h"
#include "editors/DraftSaving.h"
#include "workspace/WorkspaceRecord.h"
#include "workspace/RecordKinds.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere {
class Preferences;
class Workspace;
}

namespace quillmere::editors {

// The attachment shown in the preview sheet.
struct DraftMediaPreview {
    QString title;
    QUrl url;
    bool operator==(const DraftMediaPreview& other) const { return url == other.url; }
};

// Whether the workspace's last change of its records took out or put in a record of `kind` (a
// changed record counts as both), or read every record afresh: what a view over one kind of
// records follows instead of every change.
bool lastChangeTouches(const Workspace& workspace, QLatin1StringView kind);

class DraftStudioState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraftStudioState)
public:
    // A long operation of the page; it watches the token, which "Cancel" and leaving the page fire.
    using Operation = std::function<QCoro::Task<void>(CancellationToken)>;

    // The platforms offered, in order.
    static const QStringList& platforms();
    // The formats a platform offers, in order; any platform outside the list offers only "post".
    static QStringList formats(const QString& platform);
    // "Single post", "Post with reply", "Thread", else the format capitalised word by word.
    static QString formatLabel(const QString& format);

    DraftStudioState(Workspace& workspace, WorkspaceRecord initial, QObject* parent = nullptr);
    ~DraftStudioState() override;

    Workspace& workspace() const { return m_workspace; }
    // The working copy.
    const WorkspaceRecord& draft() const { return m_draft; }
    // Replaces the working copy without marking it dirty: a save's stored record, a format
    // correction, proofreading or another section writing its own fields.
    void replaceDraft(WorkspaceRecord record);

    bool isDirty() const { return m_dirty; }
    // Puts back a working copy kept from an earlier session: it holds unsaved edits again.
    void restoreWorkingCopy(WorkspaceRecord record);
    // After a successful save: clean again, told once.
    void markSaved(WorkspaceRecord stored);

    // Text bindings: reading gives "" for missing or non-text values; writing marks the page dirty.
    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& text);
    QString replyValue(const QString& key) const;
    void setReplyValue(const QString& key, const QString& text);
    // The chosen destination's URN; an unknown URN removes the stored destination.
    QString linkedInDestination() const;
    void setLinkedInDestination(const QString& urn);
    const QList<LinkedInDestination>& linkedInDestinations() const { return m_linkedInDestinations; }
    void setLinkedInDestinations(QList<LinkedInDestination> destinations);

    // Changes the platform through its binding; a format the new platform lacks becomes its first.
    void setPlatform(const QString& platform);
    QStringList formats() const { return formats(value(RecordField::platform)); }

    // The kinds whose field holds an object, image before video.
    QList<DraftMediaKind> attachedKinds() const;
    // Attaches media as a kind; the format follows the kind within the platform's formats.
    void setAttachment(const QJsonObject& media, DraftMediaKind kind);

    // Grapheme clusters of the post text, untrimmed, without the reply markers between X posts.
    int characterCount() const;

    // Stores the working copy (and, with `toSchedule`, marks it ready for a posting time); throws
    // the one-sentence error and leaves the page as it was. On success the page shows the stored
    // record, is clean, and the notice says what happened; a schedule request is announced.
    void save(bool toSchedule);
    // Whether "Ready to schedule" is offered: never while the post may already be out, so a post
    // whose outcome is unknown cannot go out twice.
    bool offersScheduling() const { return !mayAlreadyBeOut(m_draft.scheduleState()); }
    // Where saving counts finished writing for the rating prompt; none counts nothing.
    void setPreferences(Preferences* preferences) { m_preferences = preferences; }
    void setHashtagAppender(HashtagAppender appender) { m_hashtags = std::move(appender); }
    // Proofreading's corrections: they change the words, so the page holds unsaved edits.
    void applyProofreading(const QString& title, const QString& body);

    // Starts `operation` as the page's one long task unless one runs already. A failure that was
    // not a cancellation goes to the workspace's error.
    void runGeneration(const QString& status, Operation operation);
    void cancelGeneration();
    bool isGenerating() const { return m_generating; }
    const QString& generationStatus() const { return m_generationStatus; }

    // Small page state the sections share.
    QSet<QString> selectedSources;
    QString promptDirection;
    QString rewriteNotes;
    bool showsImageGeneration = false;
    std::optional<DraftMediaKind> mediaChoice;
    std::optional<DraftMediaPreview> mediaPreview;
    bool imageProviderConnected = false;
    // The image-provider check's answer; the sections that show it refresh.
    void setImageProviderConnected(bool connected);

Q_SIGNALS:
    void dirtyChanged(bool dirty);
    void draftChanged();
    void generationChanged(bool running);
    // A save that asked for scheduling stored this record.
    void scheduleRequested(const quillmere::WorkspaceRecord& stored);

private:
    void changed();
    void touch();
    QCoro::Task<void> generate(Operation operation, CancellationToken token);
    // Whether the workspace holds a record with the working copy's id, kept from one change of the
    // records to the next so that a save does not look through every record.
    bool isStored();
    void followRecords();

    struct StoredID {
        QString id;
        bool stored = false;
    };
    std::optional<StoredID> m_stored;

    Workspace& m_workspace;
    WorkspaceRecord m_draft;
    // Texts already read from the draft's fields, with the fields' bytes they were read from. The
    // bytes are shared with the draft while it holds them, so any change to the draft gives it
    // bytes of its own: while the two are one, the texts stand. A keystroke reads the post's
    // text several times, and each read would decode all of it again.
    mutable QByteArray m_readFrom;
    mutable QHash<QString, QString> m_readTexts;
    bool m_dirty = false;
    QList<LinkedInDestination> m_linkedInDestinations;
    bool m_generating = false;
    QString m_generationStatus = QStringLiteral("Generating…");
    CancellationToken m_generationToken;
    Preferences* m_preferences = nullptr;
    HashtagAppender m_hashtags;
};

} // namespace quillmere::editors
