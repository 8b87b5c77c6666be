// The reference for the start-up bench: a bare QMainWindow (no menu bar, no store) of the size the
// program's window had at its first paint, given as QUILLMERE_BENCH_WINDOW_SIZE ("WIDTHxHEIGHT"),
// with the same start-up probe as the program: with QUILLMERE_STARTUP_PROBE naming a file, its
// first paint, once the event loop has nothing left to do, writes the monotonic time and the
// resident memory there; it quits then in any case. Empty, unless QUILLMERE_BENCH_LIST_TITLES
// gives a number of titles: it then shows a QListView of that many, named as the generated
// workspaces name their drafts.
#include "app/ui/StartupProbe.h"

#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QStringListModel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    const QList<QByteArray> size = qgetenv("QUILLMERE_BENCH_WINDOW_SIZE").split('x');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    window.resize(width > 0 ? width : 1180, height > 0 ? height : 810);
    const int count = qEnvironmentVariableIntValue("QUILLMERE_BENCH_LIST_TITLES");
    if (count > 0) {
        QStringList titles;
        titles.reserve(count);
        for (int i = 0; i < count; ++i)
            titles.append(QStringLiteral("Draft %1").arg(i));
        auto* list = new QListView;
        list->setModel(new QStringListModel(titles, list));
        window.setCentralWidget(list);
    }
    new quillmere::StartupProbe(qEnvironmentVariable("QUILLMERE_STARTUP_PROBE"), window);
    window.show();
    return app.exec();
}
