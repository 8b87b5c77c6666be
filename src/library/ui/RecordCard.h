#pragma once
// A compact, read-only card of one record for lists on other pages: platform and kind, title, the
// first lines of its text (long documents flattened from Markdown, links as underlined words that
// go nowhere) and a "Sample" badge.

#include "design/theme/StudioSurface.h"
#include "workspace/WorkspaceRecord.h"

#include <QTextDocument>

class QLabel;
class QTextEdit;

namespace quillmere {
class StudioPlatformLabel;
}

namespace quillmere::library {

class RecordCard final : public StudioSurface {
    Q_OBJECT

public:
    explicit RecordCard(QWidget* parent = nullptr);

    void setRecord(const WorkspaceRecord& record);
    const WorkspaceRecord& record() const { return m_record; }

    // The card's preview as a styled document, built from runs of plain text.
    static void fillPreview(QTextDocument& document, const WorkspaceRecord& record, const QFont& font);

    StudioPlatformLabel* platformLabel() const { return m_platform; }
    QLabel* titleLabel() const { return m_title; }
    QTextEdit* previewView() const { return m_preview; }
    QLabel* sampleLabel() const { return m_sample; }

private:
    WorkspaceRecord m_record;
    StudioPlatformLabel* m_platform;
    QLabel* m_title;
    QTextEdit* m_preview;
    QLabel* m_sample;
};

} // namespace quillmere::library
