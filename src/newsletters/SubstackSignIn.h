#pragma once
// The newsletter service's web sign-in, run in its own program (quillmere-signin, the only one
// that loads the web engine) with an off-the-record profile: it shows the service's sign-in page,
// keeps to the service and the two identity providers, and hands the session cookies back over
// its output pipe once the service has signed the writer in. They are then kept in the session's
// store (the desktop keyring), never in a profile folder. The child runs with an environment that
// names no other program and no browser switches, and ends with this program.

#include "base/CancellationToken.h"
#include "newsletters/NewsletterSession.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>

namespace quillmere {
class ProcessRunner;
}

namespace quillmere::newsletters {

// The sign-in program: beside this program, else where the build made it; empty when missing.
QString signInProgram();

// The environment the sign-in program runs with: `base` without the variables that could make the
// web engine start another program, load code or take extra switches.
QProcessEnvironment signInEnvironment(QProcessEnvironment base);

// Runs the sign-in page until the writer signs in (true: the cookies are stored in the session)
// or closes it (false); cancelling `cancellation` ends the program and counts as closing it.
// Throws WorkspaceError with one sentence when the program is missing, fails, cannot load the
// sign-in page, or hands back no sign-in. The program ends only once the service's profile answers
// as signed in.
QCoro::Task<bool> signInThroughWebPage(ProcessRunner& processes, SubstackSession& session,
                                       QProcessEnvironment base = QProcessEnvironment::systemEnvironment(),
                                       QString program = signInProgram(), CancellationToken cancellation = {});

} // namespace quillmere::newsletters
