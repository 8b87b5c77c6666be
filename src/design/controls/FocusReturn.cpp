#include "design/controls/FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quillmere {

namespace {

// Watches one control from the moment it loses the keyboard by being turned off to the moment it
// is on again, then goes.
class FocusReturner final : public QObject {
public:
    explicit FocusReturner(QWidget& control)
        : QObject(&control)
        , m_control(control)
    {
        setObjectName(QStringLiteral("focusReturner"));
        control.installEventFilter(this);
        // Work that does not turn the control off at once leaves nothing to give back.
        QTimer::singleShot(0, this, [this] {
            if (!m_off)
                end();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_control || event->type() != QEvent::EnabledChange)
            return false;
        if (!m_control.isEnabled()) {
            if (!m_off) {
                m_off = true;
                // Where the keyboard settles once every control the work turns off is off.
                QTimer::singleShot(0, this, [this] {
                    m_landed = QApplication::focusWidget();
                    m_settled = true;
                });
            }
            return false;
        }
        if (!m_off)
            return false;
        const QWidget* now = QApplication::focusWidget();
        const bool untouched = !m_settled || now == m_landed.data() || !now;
        if (untouched && m_control.isVisible())
            m_control.setFocus(Qt::OtherFocusReason);
        end();
        return false;
    }

private:
    void end()
    {
        m_control.removeEventFilter(this);
        setObjectName(QString());
        deleteLater();
    }

    QWidget& m_control;
    bool m_off = false;
    bool m_settled = false;
    QPointer<QWidget> m_landed;
};

} // namespace

void returnFocusWhenEnabled(QWidget& control)
{
    if (!control.hasFocus())
        return;
    // One watch per control: a second start before the first ended keeps the first.
    if (control.findChild<QObject*>(QStringLiteral("focusReturner"), Qt::FindDirectChildrenOnly))
        return;
    new FocusReturner(control);
}

} // namespace quillmere
