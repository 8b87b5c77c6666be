// The reference for the start-up bench: an empty QMainWindow (no menu bar, no contents, no store)
// of the size the program's window had at its first paint, given as QUILLMERE_BENCH_WINDOW_SIZE
// ("WIDTHxHEIGHT"), with the same start-up probe as the program: with QUILLMERE_STARTUP_PROBE
// naming a file, its first paint, once the event loop has nothing left to do, writes the monotonic
// time and the resident memory there; it quits then in any case.
#include "app/ui/StartupProbe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    const QList<QByteArray> size = qgetenv("QUILLMERE_BENCH_WINDOW_SIZE").split('x');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    window.resize(width > 0 ? width : 1180, height > 0 ? height : 810);
    new quillmere::StartupProbe(qEnvironmentVariable("QUILLMERE_STARTUP_PROBE"), window);
    window.show();
    return app.exec();
}
