// Test programs create their Qt application only after GoogleTest has read its flags: test
// discovery runs `--gtest_list_tests` at build time, without a display.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <clocale>
#include <langinfo.h>
#include <memory>

#if QUILLMERE_TEST_GUI
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// What a desktop's window manager does when a window closes, which the offscreen platform leaves
// undone: the window active before it (the one it was opened over) becomes active again, so that
// the writer's next key reaches it.
class WindowManagerStandIn : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || widget->windowType() == Qt::ToolTip)
            return false;
        // A popup (a menu) never becomes a window to go back to, but its closing hands the keys back.
        if (event->type() == QEvent::WindowActivate && widget->windowType() != Qt::Popup) {
            m_history.removeAll(widget);
            m_history.prepend(widget);
        } else if (event->type() == QEvent::Hide) {
            QTimer::singleShot(0, this, [this] { activateThePrevious(); });
        }
        return false;
    }

private:
    void activateThePrevious()
    {
        const QWindow* keys = QGuiApplication::focusWindow();
        if ((keys && keys->isVisible()) || QApplication::activePopupWidget())
            return;
        // A window blocked by a modal one never takes the activation from it.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            modal->activateWindow();
            return;
        }
        m_history.removeAll(nullptr);
        for (const QPointer<QWidget>& window : std::as_const(m_history)) {
            if (window->isVisible()) {
                window->activateWindow();
                return;
            }
        }
    }

    QList<QPointer<QWidget>> m_history;
};

} // namespace
#endif

int main(int argc, char** argv)
{
#ifdef QUILLMERE_TEST_ENVIRONMENT
    // The build's test environment, for variables the caller did not set.
    for (const QByteArray& line : QByteArray(QUILLMERE_TEST_ENVIRONMENT).split('|')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && !qEnvironmentVariableIsSet(line.left(equals).constData()))
            qputenv(line.left(equals).constData(), line.mid(equals + 1));
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

#if QUILLMERE_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Offscreen, the screens are those of the fixture: a large one first, where windows open at their
    // own size, and a 1280 by 800 one beside it for windows that must fit a smaller screen.
    const QString screens = qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/offscreen-screens.json");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && QFileInfo::exists(screens))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    QApplication app(argc, argv);
    WindowManagerStandIn windowManager;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        app.installEventFilter(&windowManager);
#else
    QCoreApplication app(argc, argv);
#endif
    // Qt 6.4 leaves a C locale alone; file names and archives need UTF-8.
    if (QByteArray(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    const int result = RUN_ALL_TESTS();
    // The last test's deferred deletions never met an event loop: a network manager among them would
    // keep its HTTP thread running while the program's statics are torn down. Finish the pool's
    // work, then delete them (a deletion may post another, hence the few rounds).
    QThreadPool::globalInstance()->waitForDone();
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
