// The program's entry: the command line decides before any Qt application object exists.
#include "app/CommandLine.h"
#include "app/CommandModes.h"
#include "workspace/WorkspaceLocation.h"
#include "app/ui/QuillmereApp.h"
#include "platform/http/ServiceEndpoints.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// A parent may start us with standard input, output or error closed. The next file opened would then
// take that number (Qt's wake-up descriptor, the database), so an empty one is put there first:
// input then ends at once and output goes nowhere.
void occupyStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Past the file-size limit a write then fails and is reported, instead of the signal killing us mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    occupyStandardDescriptors();
    const quillmere::CommandLine line = quillmere::parseCommandLine(argc, argv);
    // Help, the version and a refused list answer before anything is read or opened.
    switch (line.mode) {
    case quillmere::CommandMode::Help:
        quillmere::writeLine(stdout, quillmere::usageLine());
        return 0;
    case quillmere::CommandMode::Version:
        quillmere::writeLine(stdout, quillmere::versionLine());
        return 0;
    case quillmere::CommandMode::Refused:
        quillmere::writeLine(stderr, line.error);
        return 1;
    default:
        break;
    }
    // Read once, before any mode: a refused endpoints file stops every mode alike.
    quillmere::ServiceEndpoints endpoints;
    try {
        endpoints = quillmere::ServiceEndpoints::fromEnvironment();
    } catch (const quillmere::EndpointsError& error) {
        quillmere::writeLine(stderr, error.errorDescription());
        return 1;
    }
    if (line.mode != quillmere::CommandMode::Window)
        return quillmere::runCommandMode(line, argc, argv, quillmere::systemWallClock());
    // Without any display Qt aborts with a page of plugin advice; say it in one line instead.
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i)
        platformArgument = platformArgument || std::strcmp(argv[i], "-platform") == 0;
    if (!platformArgument && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        quillmere::writeLine(stderr, QStringLiteral("Quillmere needs a graphical display; set DISPLAY or WAYLAND_DISPLAY."));
        return 1;
    }
    return quillmere::runQuillmereApp(argc, argv, std::move(endpoints));
}
