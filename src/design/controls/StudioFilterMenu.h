#pragma once
// A borderless pull-down button showing a value and a chevron; the caller fills its menu.

#include <QPushButton>

class QMenu;

namespace quillmere {

class StudioFilterMenu final : public QPushButton {
    Q_OBJECT
public:
    StudioFilterMenu(const QString& title, const QString& value, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString value() const { return m_value; }
    void setValue(const QString& value);
    QMenu* choices() const { return m_menu; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
    QMenu* m_menu;
};

} // namespace quillmere
