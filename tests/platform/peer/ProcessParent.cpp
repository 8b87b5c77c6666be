// A process that starts one child through the process runner and holds a run folder, for the
// tests that kill it mid-run: `process_parent <pid file>`. The child writes its id into the pid
// file and sleeps; the parent prints its run folder and waits to be killed.
#include "platform/process/ProcessRunner.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quillmere;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const PrivateTemporaryFolder folder(QStringLiteral("QuillmereAgent-"));
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 60"), QStringLiteral("sh"),
                                    QString::fromLocal8Bit(argv[1])};
    LinuxProcessRunner runner;
    QCoro::Task<ProcessResult> run = runner.run(request);
    std::printf("%s\n", qPrintable(folder.path()));
    std::fflush(stdout);
    return app.exec();
}
