#pragma once
// What the about and support pages share: the outgoing-link button, the container that shows the
// first of its arrangements that fits, and the boxes and heading the pages lay out.

#include "design/theme/StudioPalette.h"

#include <QAbstractButton>
#include <QFont>
#include <QBoxLayout>
#include <QLayout>

#include <functional>
#include <vector>

class QLabel;

namespace quillmere::settings {

// How a SupportLinkButton looks: a link to a page outside the app (the title and the outgoing
// arrow), the same on a button capsule (a card's button), or a link-styled button that stays in
// the app (no arrow).
enum class SupportLinkLook { outgoing, capsule, inApp };

// A link-styled button: an optional symbol and the title, followed by the outgoing arrow unless it
// stays in the app. Pressing it only emits clicked; the owner decides what it opens.
class SupportLinkButton final : public QAbstractButton {
    Q_OBJECT
public:
    SupportLinkButton(const QString& title, const QString& symbol = {}, SupportLinkLook look = SupportLinkLook::outgoing,
                      QWidget* parent = nullptr);
    SupportLinkLook look() const { return m_look; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    SupportLinkLook m_look;
};

// A layout over a list of items it owns; what it does with them is its subclass's.
class ItemListLayout : public QLayout {
public:
    explicit ItemListLayout(QWidget* parent = nullptr);
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

protected:
    std::vector<QLayoutItem*> m_items;
};

// Shows the first of its arrangements whose natural width fits the width it is given, and the
// last when none does. Each arrangement is a widget of its own; the others are hidden.
class FirstFittingLayout final : public ItemListLayout {
public:
    explicit FirstFittingLayout(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // The arrangement shown at a width.
    int choice(int width) const;
};

// One widget at most `maximumWidth` wide, centred in the width it is given.
class CentredColumnLayout final : public QLayout {
public:
    explicit CentredColumnLayout(int maximumWidth, QWidget* parent = nullptr);
    ~CentredColumnLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return m_item && m_item->hasHeightForWidth(); }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int m_maximumWidth;
    QLayoutItem* m_item = nullptr;
};

// A widget holding a margin-free box of the direction and spacing, and that box.
QWidget* boxWidget(QBoxLayout::Direction direction, int spacing);
QBoxLayout* boxOf(QWidget* widget);

// The studio's icon beside a title over a subtitle, as the mastheads and the sheet's header show
// it: the row, vertically centred, and the titles' column.
QHBoxLayout* brandHeading(QWidget* icon, int spacing, QLabel* title, QLabel* subtitle, int titleSpacing);

} // namespace quillmere::settings
