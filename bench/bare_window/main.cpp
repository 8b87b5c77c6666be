// The reference for the start-up bench: a bare Qt window (QApplication and a QMainWindow of the
// workspace window's size, no store) with the same start-up probe as the program. With
// QUILLMERE_STARTUP_PROBE naming a file, its first paint, once the event loop has nothing left to
// do, writes the monotonic time and the resident memory there; it quits then in any case.
#include "app/ui/StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("Quillmere"));
    window.setCentralWidget(new QLabel(QStringLiteral("Quillmere")));
    window.resize(1180, 810);
    new quillmere::StartupProbe(qEnvironmentVariable("QUILLMERE_STARTUP_PROBE"), window);
    window.show();
    return app.exec();
}
