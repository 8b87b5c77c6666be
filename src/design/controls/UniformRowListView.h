#pragma once
// A list view whose rows all have the one height the delegate gives, whatever their data.
//
// QListView lays every row out again after any change of a row's data, since a row's size might
// depend on it, and then paints the whole list. Here the size cannot change, so a changed row is
// only painted again: saving one record of a long list costs one row, not the list.
#include <QListView>

namespace quillmere {

class UniformRowListView : public QListView {
public:
    explicit UniformRowListView(QWidget* parent = nullptr);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;
};

} // namespace quillmere
