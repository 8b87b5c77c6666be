// Preloaded into the program by the walk's own check: puts one focusable button with no name (an
// icon's place, no text) into the first window that shows, so that the walk must report it.

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>

namespace {

class Planter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && window && window->isWindow() && !(window->windowType() == Qt::Popup)) {
            auto* planted = new QPushButton(window);
            planted->setGeometry(window->width() - 40, window->height() - 40, 24, 24);
            planted->setFocusPolicy(Qt::StrongFocus);
            planted->show();
            planted->raise();
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

void plant() { QCoreApplication::instance()->installEventFilter(new Planter); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(plant)
