// The program's entry: the command line decides before any Qt application object exists.
#include "app/CommandLine.h"
#include "app/CommandModes.h"
#include "app/ui/QuillmereApp.h"

int main(int argc, char** argv)
{
    const quillmere::CommandLine line = quillmere::parseCommandLine(argc, argv);
    if (line.mode != quillmere::CommandMode::Window)
        return quillmere::runCommandMode(line, argc, argv);
    return quillmere::runQuillmereApp(argc, argv);
}
