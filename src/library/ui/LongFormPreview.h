#pragma once
// The right pane of the drafts browser for a newsletter, script or article: platform and type,
// the full-window toggle, the content reference and the last change, "Edit draft" or "Open
// document", "Copy" (the Markdown source), and the document rendered from its Markdown under
// its title, subtitle and cover. It writes nothing; edits and the toggle go out as signals.

#include "workspace/WorkspaceRecord.h"

#include <QTextBrowser>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace quillmere {
class StudioButton;
class StudioCopyReference;
class StudioIconButton;
class StudioPlatformLabel;
class Workspace;
} // namespace quillmere

namespace quillmere::library {

class MediaPlayerView;

// Shows rendered HTML and loads nothing: no image, stylesheet or link target is read from disk
// or anywhere else, and links are not followed.
class LongFormDocumentView final : public QTextBrowser {
    Q_OBJECT

public:
    explicit LongFormDocumentView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    int loadedResources() const { return m_requests; }

private:
    int m_requests = 0;
};

class LongFormPreview final : public QWidget {
    Q_OBJECT

public:
    explicit LongFormPreview(Workspace& workspace, QWidget* parent = nullptr);

    void setRecord(const WorkspaceRecord& record);
    const WorkspaceRecord& record() const { return m_record; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // A control placed before the full-window toggle (the bookmark button).
    void addHeaderAccessory(QWidget* accessory);

    StudioPlatformLabel* platformLabel() const { return m_platform; }
    StudioCopyReference* referenceButton() const { return m_reference; }
    QLabel* lastUpdatedLabel() const { return m_updated; }
    StudioButton* editButton() const { return m_edit; }
    StudioButton* copyButton() const { return m_copy; }
    StudioIconButton* toggleButton() const { return m_toggle; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    MediaPlayerView* coverView() const { return m_cover; }
    LongFormDocumentView* documentView() const { return m_document; }

Q_SIGNALS:
    void editRequested(const WorkspaceRecord& record);
    void togglePreviewRequested();

private:
    Workspace& m_workspace;
    WorkspaceRecord m_record;
    bool m_expanded = false;
    QHBoxLayout* m_header;
    StudioPlatformLabel* m_platform;
    StudioIconButton* m_toggle;
    StudioCopyReference* m_reference;
    QLabel* m_updated;
    StudioButton* m_edit;
    StudioButton* m_copy;
    QLabel* m_title;
    QLabel* m_subtitle;
    MediaPlayerView* m_cover;
    LongFormDocumentView* m_document;
};

} // namespace quillmere::library
