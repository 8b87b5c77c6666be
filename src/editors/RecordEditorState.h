#pragma once
// The record form's working copy: a project, a research reference or a post idea as the writer edits
// it, beside the record as it was opened. It answers the page's heading and whether Save may run,
// reads and writes the string fields, the colour and the plan, stores the copy through the
// workspace's one save, and shapes a new idea with the Claude agent into a suggestion the writer
// may take. Nothing reaches the workspace before Save.

#include "model/PostIdeaText.h"
#include "providers/ContentStudio.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace quillmere {

class Preferences;
class Workspace;

namespace editors {

// The project icons offered, in order.
inline constexpr const char* projectIconNames[]{"dot",  "folder", "studio", "ink",  "book", "video",
                                                "idea", "flask",  "code",   "globe", "mic", "waveform"};

namespace idea_shaping {

// What the agent is told: treat the writer's words as material and return one rewrite.
QString instructions();
// The request's input: the trimmed working title and notes.
QJsonObject input(const PostIdeaText& idea);
// The agent's answer as a suggestion: title and body trimmed, 1 to 140 and 1 to 2,000 UTF-16
// units; none otherwise.
std::optional<PostIdeaText> read(const QJsonObject& reply);
// "Claude didn’t return a usable idea. Try again or keep editing your notes."
QString unusableSentence();

} // namespace idea_shaping

// How the document page opens a newsletter, script or article: in "Source", or in "Preview" for a
// newsletter outside the editable states; and, when it was started from a post idea, with the idea's
// brief for the writing assistant (its first 10,000 UTF-16 units) and the assistant, the settings
// and the outline choice open.
struct DocumentOpening {
    QString mode;
    QString brief;
    bool assistantOpen = false;
    bool inspectorOpen = false;
    bool ideaOutline = false;
};
DocumentOpening documentOpening(const WorkspaceRecord& document, const std::optional<WorkspaceRecord>& idea);

class RecordEditorState final : public QObject {
    Q_OBJECT
public:
    RecordEditorState(Workspace& workspace, WorkspaceRecord record, QObject* parent = nullptr);

    const WorkspaceRecord& record() const { return m_record; }
    const WorkspaceRecord& original() const { return m_original; }
    Workspace& workspace() const { return m_workspace; }

    QString heading() const;
    // "Save idea" for an idea, "Save" otherwise.
    QString saveLabel() const;
    // The fields differ from the record as opened, and an idea holds both a title and notes.
    bool canSave() const;
    // The working copy differs from the record as opened.
    bool hasEdits() const { return m_record.fields != m_original.fields; }

    // The string field; empty when missing or not text.
    QString value(const QString& key) const { return m_record[key]; }
    // Stores the text, also an empty one (an absent field becomes present).
    void setValue(const QString& key, const QString& text);
    // Stores "#RRGGBB" from sRGB components in 0...1; one outside that range counts as its nearer
    // end, so the stored form stays the one the colour reader takes.
    void setColor(qreal red, qreal green, qreal blue);

    PostIdeaText ideaText() const;
    bool validIdea() const;

    // The plan switch reads on while the copy has a plan field at all.
    bool includesPlan() const;
    void setIncludesPlan(bool on);
    // The plan section's save: takes the markdown into the copy when the copy's plan still equals
    // `base`; throws ContentPlanError::conflict otherwise.
    void savePlan(const QString& markdown, const QString& base);

    // Stores the copy; the stored record, or none with the failure in message(). A new idea with
    // notes raises the completed-writing count (up to 5) in `preferences`.
    std::optional<WorkspaceRecord> saveRecord(Preferences* preferences);
    const std::optional<QString>& message() const { return m_message; }

    // A kept working copy taken back (after a crash or the end of a session).
    void restoreWorkingCopy(const QJsonObject& fields);

    // --- shaping a new idea --------------------------------------------------------------------
    // Shown while the idea as opened has no title.
    bool offersShaping() const;
    bool shapingIdea() const { return m_shaping; }
    const std::optional<PostIdeaText>& ideaSuggestion() const { return m_suggestion; }
    // One request through `model`'s object operation; reports through the state, never throws.
    QCoro::Task<void> shapeIdea(WritingModel model);
    void useSuggestion();
    void dismissSuggestion();

Q_SIGNALS:
    // Any part of the state changed.
    void changed();

private:
    void edited(const PostIdeaText& before);

    Workspace& m_workspace;
    WorkspaceRecord m_record;
    const WorkspaceRecord m_original;
    std::optional<QString> m_message;
    std::optional<PostIdeaText> m_suggestion;
    bool m_shaping = false;
};

} // namespace editors
} // namespace quillmere
