// The reference for the start-up bench: a bare Qt window (QApplication and a QMainWindow of the
// workspace window's size, no store) with the same start-up probe as the program. With
// QUILLMERE_STARTUP_PROBE naming a file, its first paint, once the event loop has nothing left to
// do, writes the monotonic time and the resident memory there; it quits then in any case.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include <time.h>

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

class StartupProbe final : public QObject {
public:
    StartupProbe(QString path, QWidget& window) : QObject(&window), m_path(std::move(path)) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, &StartupProbe::writeWhenIdle);
        }
        return false;
    }

private:
    void writeWhenIdle()
    {
        for (int round = 0; round < 100000 && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); ++round) {
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!m_path.isEmpty()) {
            QFile file(m_path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                const qint64 nanoseconds = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
                file.write(QByteArray::number(nanoseconds) + ' ' + QByteArray::number(qint64(residentKilobytes())) + '\n');
            }
        }
        QCoreApplication::quit();
    }

    QString m_path;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("Quillmere"));
    window.setCentralWidget(new QLabel(QStringLiteral("Quillmere")));
    window.resize(1180, 810);
    new StartupProbe(qEnvironmentVariable("QUILLMERE_STARTUP_PROBE"), window);
    window.show();
    return app.exec();
}
