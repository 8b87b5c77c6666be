#pragma once
// A project's mark: the symbol of its icon key (a filled circle for any other) in the project's colour.

#include "design/theme/StudioPalette.h"
#include "workspace/WorkspaceRecord.h"

#include <QWidget>

class QPainter;

namespace quillmere {

class ProjectMark final : public QWidget {
    Q_OBJECT
public:
    ProjectMark(const WorkspaceRecord& project, int size, const StudioPalette& palette, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size + 4, m_size + 4}; }
    // The symbol of a project's icon key: one of the project icons, a filled circle for any other.
    static QString symbol(const QString& icon);
    // Draws a project's mark of `size` centred in `bounds`.
    static void paint(QPainter& painter, const QRectF& bounds, const WorkspaceRecord& project, int size,
                      const StudioPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    int m_size;
};

} // namespace quillmere
