#include "app/ui/QuillmereApp.h"

#include "app/ui/StartupProbe.h"
#include "accounts/ui/WorkspaceConnections.h"

#include "settings/QuillmereCommunity.h"
#include "app/QuillmereUpdates.h"
#include "app/WorkspaceLifecycle.h"
#include "workspace/WorkspaceLocation.h"
#include "backup/DailyBackup.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "platform/notifications/Notifications.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceSchema.h"
#include "app/ui/WorkspaceWindow.h"
#include "app/ui/QuitGuard.h"
#include "platform/process/TerminationSignal.h"
#include "platform/instance/SingleInstance.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <thread>
#include <langinfo.h>

namespace quillmere {
namespace {

// How long a later launch waits for a busy running instance to take its request.
constexpr int kInstancePatienceMs = 20000;

void bringForward(QWidget* window)
{
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

QIcon appIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("com.dunmarrow.quillmere"));
    if (!icon.isNull())
        return icon;
    const QString bundled = QStringLiteral(":/app/quillmere.svg");
    if (QFile::exists(bundled))
        return QIcon(bundled);
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QApplication::palette().color(QPalette::Highlight));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 4, 56, 56));
    return QIcon(pixmap);
}

void watchStartup(WorkspaceWindow& window, Workspace& workspace)
{
    const QString path = qEnvironmentVariable("QUILLMERE_STARTUP_PROBE");
    if (path.isEmpty())
        return;
    auto* probe = new StartupProbe(path, window);
    if (!workspace.isLoaded()) {
        probe->expectContent();
        QObject::connect(&workspace, &Workspace::loaded, probe, &StartupProbe::contentArrived);
    }
}

// Tells the lifecycle, once the window has painted for the first time, after that paint.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget& window, WorkspaceLifecycle& lifecycle)
        : QObject(&window)
        , m_lifecycle(lifecycle)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, &m_lifecycle, [lifecycle = &m_lifecycle] {
                lifecycle->windowPainted();
                lifecycle->workspace().holdOpenAnnouncement(false);
            });
        }
        return false;
    }

private:
    WorkspaceLifecycle& m_lifecycle;
};

void reportUpdates(WorkspaceWindow& window, QuillmereUpdates& updates)
{
    QObject::connect(&updates, &QuillmereUpdates::updateAvailable, &window, [&window](const AvailableUpdate& update) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Quillmere"),
                        QStringLiteral("Quillmere %1 is available.").arg(update.version), QMessageBox::NoButton, &window);
        QPushButton* open = box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == open)
            QDesktopServices::openUrl(update.page);
    });
    QObject::connect(&updates, &QuillmereUpdates::upToDate, &window, [&window] {
        QMessageBox::information(&window, QStringLiteral("Quillmere"), QStringLiteral("Quillmere is up to date."));
    });
    QObject::connect(&updates, &QuillmereUpdates::checkFailed, &window, [&window](const QString& message) {
        QMessageBox::warning(&window, QStringLiteral("Quillmere"), message);
    });
}

} // namespace

void buildMenus(QMainWindow& window, QuillmereUpdates& updates, std::function<void()> quit)
{
    QMenuBar* bar = window.menuBar();
    QMenu* app = bar->addMenu(QStringLiteral("Quillmere"));
    if (updates.isConfigured()) {
        QAction* check = app->addAction(QStringLiteral("Check for Updates…"));
        check->setEnabled(updates.canCheck());
        QObject::connect(&updates, &QuillmereUpdates::canCheckChanged, check, &QAction::setEnabled);
        QObject::connect(check, &QAction::triggered, &updates, &QuillmereUpdates::checkNow);
        app->addSeparator();
    }
    QAction* quitting = app->addAction(QStringLiteral("Quit Quillmere"));
    // Ctrl+Q wherever the platform's key scheme names no quit keys (the generic scheme names none).
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    quitting->setShortcuts(quitKeys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
    if (quit)
        QObject::connect(quitting, &QAction::triggered, &window, [quit = std::move(quit)] { quit(); });
    else
        QObject::connect(quitting, &QAction::triggered, qApp, &QCoreApplication::quit);

    // F10 opens the first menu, as Alt alone reaches the bar; the arrows then walk the menus.
    auto* openMenus = new QAction(&window);
    openMenus->setShortcut(Qt::Key_F10);
    openMenus->setShortcutContext(Qt::WindowShortcut);
    window.addAction(openMenus);
    QObject::connect(openMenus, &QAction::triggered, bar, [bar, app] { bar->setActiveAction(app->menuAction()); });

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    const std::pair<QString, QUrl> links[] = {
        {QStringLiteral("Get App Help"), QuillmereCommunity::support()},
        {QStringLiteral("Setup and Troubleshooting"), QuillmereCommunity::websiteHelp()},
        {QStringLiteral("Send Feedback"), QuillmereCommunity::feedback()},
    };
    for (const auto& [title, url] : links) {
        QAction* action = help->addAction(title);
        QObject::connect(action, &QAction::triggered, action, [url = url] { QDesktopServices::openUrl(url); });
    }
}

void fillTrayMenu(QMenu& menu, QWidget& window, std::function<void()> quit)
{
    QObject::connect(menu.addAction(QStringLiteral("Show Quillmere")), &QAction::triggered, &window,
                     [&window] { bringForward(&window); });
    QObject::connect(menu.addAction(QStringLiteral("Quit Quillmere")), &QAction::triggered, &window,
                     [quit = std::move(quit)] { quit(); });
}

int runQuillmereApp(int& argc, char** argv, ServiceEndpoints endpoints)
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // The schema the first look at the workspace compares the file with is made meanwhile, on a
    // thread of its own: the look then finds it made rather than making it before the first paint.
    std::jthread schema([] { store_schema::ownSchema(); });
    QApplication app(argc, argv);
    // From here on SIGTERM, SIGINT and SIGHUP end the program through its event loop, keeping unsaved words.
    TerminationSignal termination;
    bool terminated = false;
    QuitGuard* guard = nullptr;
    QObject::connect(&termination, &TerminationSignal::received, &app, [&terminated, &guard] {
        terminated = true;
        if (guard)
            guard->terminate();
    });
    QApplication::setOrganizationName(QStringLiteral("Dunmarrow"));
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("com.dunmarrow.quillmere"));
    // Closing the window leaves the application and its jobs running.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QByteArray(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");

    // One running application per workspace folder.
    QString instanceKey = qEnvironmentVariable(workspaceEnvironmentVariable);
    try {
        instanceKey = DailyBackup::directory();
    } catch (const WorkspaceError&) {
    }
    // A running instance busy with a long task answers late, so a later launch waits for it; it
    // never becomes a second window on the same workspace.
    SingleInstance instance(instanceKey);
    const SingleInstance::Launch launch = instance.claim(QApplication::arguments(), kInstancePatienceMs);
    switch (launch) {
    case SingleInstance::Launch::handedOver:
        return 0;
    case SingleInstance::Launch::unanswered:
    case SingleInstance::Launch::tooLong: {
        const QString sentence = launch == SingleInstance::Launch::tooLong
            ? QStringLiteral("The quillmere: address is too long for Quillmere to take (at most 99,999 bytes).")
            : QStringLiteral("Quillmere is already running for this workspace and is busy; try again in a moment.");
        const QByteArray line = sentence.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        // Launched from a menu nobody reads standard error: say it on screen too.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::information(nullptr, QStringLiteral("Quillmere"), sentence);
        return 1;
    }
    case SingleInstance::Launch::first:
        break;
    }

    // The bundled fonts are registered on a thread of their own while the services are made and
    // the workspace takes its first look at the file; the window, which draws with them, waits.
    std::jthread fonts([] { QuillmereTypography::registeredFonts(); });
    // The icons drawn at the last start are read back rather than drawn again.
    StudioIcons::setRenderCacheFile(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                        .filePath(QStringLiteral("icons.cache")));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { StudioIcons::saveRenderCache(); });
    AppServices::Platform platform;
    if (QDBusConnection::sessionBus().isConnected())
        platform.notifications = std::make_unique<DBusNotifications>();
    platform.http = std::make_unique<HttpClient>(std::move(endpoints));
    WorkspaceLifecycle::Options options;
    options.services = std::make_unique<AppServices>(std::move(platform));
    options.opening = Workspace::Opening::inBackgroundOnDemand;
    WorkspaceLifecycle lifecycle(std::move(options));
    // The first paint shows what the first look at the file read; the open, however quick, is
    // taken in after it.
    lifecycle.workspace().holdOpenAnnouncement(true);
    QuillmereUpdates& updates = lifecycle.updates();
    fonts.join();
    WorkspaceWindow window(lifecycle.workspace(), lifecycle.services());
    window.setWindowIcon(appIcon());
    // Without a tray nothing could bring a closed window back: closing it quits.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    guard = new QuitGuard(window, lifecycle.services().recoveryCopies(), trayAvailable);
    buildMenus(window, updates, [guard] { guard->requestQuit(); });
    reportUpdates(window, updates);
    watchStartup(window, lifecycle.workspace());
    new FirstPaint(window, lifecycle);

    // The tray icon brings the window back and quits; without a tray a second launch does the first.
    QSystemTrayIcon tray(appIcon());
    QMenu trayMenu;
    if (trayAvailable) {
        tray.setToolTip(QStringLiteral("Quillmere"));
        fillTrayMenu(trayMenu, window, [guard] { guard->requestQuit(); });
        tray.setContextMenu(&trayMenu);
        QObject::connect(&tray, &QSystemTrayIcon::activated, &window,
                         [&window](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                 bringForward(&window);
                         });
        tray.show();
    }

    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] { bringForward(&window); });
    // A sign-in coming back from the browser arrives as a later launch with its quillmere:// address.
    QObject::connect(&instance, &SingleInstance::addressReceived, &window, [&window](const QString& address) {
        window.showRoute(Route(accounts::SignInReturn{address}));
        bringForward(&window);
    });

    lifecycle.showWorkspace = [&window] { bringForward(&window); };
    QObject::connect(&lifecycle, &WorkspaceLifecycle::activationRequested, &window, [&window] { bringForward(&window); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &lifecycle, &WorkspaceLifecycle::applicationWillTerminate);

    window.show();
    lifecycle.applicationDidFinishLaunching();
    // A signal that came while starting is carried out once the loop runs.
    if (terminated)
        QTimer::singleShot(0, guard, &QuitGuard::terminate);
    const int status = app.exec();
    guard = nullptr;
    return status;
}

} // namespace quillmere
