// A process that starts one child through the process runner and holds a run folder, for the
// tests that kill it mid-run: `process_parent <pid file>`. The child writes its id into the pid
// file and sleeps; the parent prints its run folder and waits to be killed.
// `process_parent --supervised <script> <arguments...>` instead runs the script supervised.
#include "platform/process/ProcessRunner.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quillmere;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool supervised = argc >= 3 && QByteArray(argv[1]) == "--supervised";
    if (argc != 2 && !supervised)
        return 2;
    const PrivateTemporaryFolder folder(QStringLiteral("QuillmereAgent-"));
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 60"), QStringLiteral("sh"),
                                    QString::fromLocal8Bit(argv[1])};
    if (supervised) {
        request.program = QString::fromLocal8Bit(argv[2]);
        request.arguments.clear();
        for (int i = 3; i < argc; ++i)
            request.arguments.append(QString::fromLocal8Bit(argv[i]));
        request.supervised = true;
    }
    LinuxProcessRunner runner;
    QCoro::Task<ProcessResult> run = runner.run(request);
    std::printf("%s\n", qPrintable(folder.path()));
    std::fflush(stdout);
    return app.exec();
}
