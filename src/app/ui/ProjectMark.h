#pragma once
// A project's mark: its icon symbol (a filled circle for an unknown one) in the project's colour.

#include "design/StudioPalette.h"
#include "workspace/WorkspaceRecord.h"

#include <QWidget>

namespace quillmere {

class ProjectMark final : public QWidget {
    Q_OBJECT
public:
    ProjectMark(const WorkspaceRecord& project, int size, const StudioPalette& palette, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size + 4, m_size + 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    int m_size;
};

} // namespace quillmere
