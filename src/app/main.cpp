// The program's entry: the command line decides before any Qt application object exists.
#include "app/CommandLine.h"
#include "app/CommandModes.h"
#include "app/ui/QuillmereApp.h"

#include <csignal>

int main(int argc, char** argv)
{
    // Past the file-size limit a write then fails and is reported, instead of the signal killing us mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    const quillmere::CommandLine line = quillmere::parseCommandLine(argc, argv);
    if (line.mode != quillmere::CommandMode::Window)
        return quillmere::runCommandMode(line, argc, argv);
    return quillmere::runQuillmereApp(argc, argv);
}
