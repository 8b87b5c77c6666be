#include "design/controls/UniformRowListView.h"

namespace quillmere {

UniformRowListView::UniformRowListView(QWidget* parent)
    : QListView(parent)
{
    setUniformItemSizes(true);
}

void UniformRowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Past QListView's own handling, which would lay all rows out again: the item view repaints
    // the changed rows and keeps editors and accessibility up to date.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace quillmere
