#pragma once
// No value changes under a wheel the writer did not aim at. A choice box, spin box or slider takes
// the wheel only while it holds the keyboard focus; over any other such control the wheel goes on
// to what holds it (the page scrolls). The controls take the focus by click or Tab, never by the
// wheel alone. One guard per application, made with the application's style.

#include <QObject>

class QWheelEvent;
class QWidget;

namespace quillmere {

class StrayWheelGuard final : public QObject {
    Q_OBJECT
public:
    explicit StrayWheelGuard(QObject* parent = nullptr);
    ~StrayWheelGuard() override;

    // Whether `widget` is a control whose value the wheel changes.
    static bool guards(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void settle(QWidget* widget);
    static void passOn(QWidget* control, QWheelEvent* wheel);
};

} // namespace quillmere
