#pragma once
// The page column: at most 1,344 points of content with 36 points of margin on each side and 28
// at top and bottom, centred in wider space; content keeps to the column's leading edge.

#include <QLayout>

namespace quillmere {

class StudioPageLayout final : public QLayout {
public:
    static constexpr int maximumWidth = 1344;
    static constexpr int horizontalMargin = 36;
    static constexpr int verticalMargin = 28;

    explicit StudioPageLayout(QWidget* parent = nullptr);
    ~StudioPageLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // The content's rectangle for a page of the given size.
    static QRect contentRect(const QRect& page);

private:
    QLayoutItem* m_item = nullptr;
};

} // namespace quillmere
