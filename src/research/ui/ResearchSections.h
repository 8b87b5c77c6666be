#pragma once
// The two sections the research page shows above its saved references, one per kind of tab: the
// last-30-days brief (topic field, setup guide, the brief with its coverage, findings and sources,
// or earlier results when it found none) and a platform's research (research focus, setup help,
// the saved feed grouped by topic). Each keeps its controls and builds its content again only when
// what it shows changed, queued by the page, handing the keyboard back to the control that had it.

#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QSet>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quillmere {

class Navigator;
class StudioButton;
class StudioChoicePicker;
class StudioSearchField;

namespace research {

class ResearchPageState;

// A part of a section that is built anew from what it shows; the same signature keeps it.
class SectionBody final : public QWidget {
    Q_OBJECT
public:
    explicit SectionBody(QWidget* parent = nullptr);
    void show(const QByteArray& signature, const std::function<QWidget*()>& build);
    QWidget* content() const { return m_content; }

private:
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QByteArray m_signature;
};

class BriefSection final : public QWidget {
    Q_OBJECT
public:
    BriefSection(Navigator& navigator, ResearchPageState& state, QSet<QString>& expandedExcerpts, QWidget* parent = nullptr);
    // Where the page puts its "Refresh topics" button while this section shows.
    QHBoxLayout* refreshSlot() const { return m_refreshSlot; }
    void refresh();

    StudioSearchField* topicField() const { return m_topic; }
    QToolButton* guideToggle() const { return m_guideToggle; }
    SectionBody* body() const { return m_body; }

private:
    QWidget* build() const;
    QWidget* briefHeader(const WorkspaceRecord& brief, const QList<WorkspaceRecord>& briefs) const;
    QWidget* fallback(const std::optional<QString>& shownID) const;

    Navigator& m_navigator;
    ResearchPageState& m_state;
    QSet<QString>& m_expanded;
    StudioSearchField* m_topic = nullptr;
    QHBoxLayout* m_refreshSlot = nullptr;
    QToolButton* m_guideToggle = nullptr;
    QWidget* m_guide = nullptr;
    SectionBody* m_body = nullptr;
};

class PlatformSection final : public QWidget {
    Q_OBJECT
public:
    PlatformSection(Navigator& navigator, ResearchPageState& state, QSet<QString>& expandedExcerpts, QWidget* parent = nullptr);
    QHBoxLayout* refreshSlot() const { return m_refreshSlot; }
    void refresh();

    StudioButton* editFocusButton() const { return m_editFocus; }
    QLabel* focusNote() const { return m_focusNote; }
    StudioChoicePicker* writeFor() const { return m_writeFor; }
    QWidget* setupBlock() const { return m_setup; }
    SectionBody* body() const { return m_body; }

private:
    QWidget* build(const WorkspaceRecord& feed) const;

    Navigator& m_navigator;
    ResearchPageState& m_state;
    QSet<QString>& m_expanded;
    StudioButton* m_editFocus = nullptr;
    QLabel* m_focusNote = nullptr;
    StudioChoicePicker* m_writeFor = nullptr;
    QHBoxLayout* m_refreshSlot = nullptr;
    QWidget* m_setup = nullptr;
    QLabel* m_setupTitle = nullptr;
    QLabel* m_setupText = nullptr;
    QVBoxLayout* m_setupActions = nullptr;
    QString m_setupFor;
    SectionBody* m_body = nullptr;
};

} // namespace research
} // namespace quillmere
