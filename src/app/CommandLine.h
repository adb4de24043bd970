#pragma once

#include <QString>
#include <QStringList>

// The program's command line. It takes no options of its own beyond --help and --version, which
// print and end before anything else happens: no display, no single-instance lock, no log, no
// port. Qt's own window-system options (-platform, -style, -geometry, ...) are let through for
// QApplication to take. Anything else is an error.
namespace CommandLine {

enum class Action { Run, Help, Version, Error };

struct Outcome
{
    Action action = Action::Run;
    QString text;       // what to print: on standard output for Help and Version, standard error for Error
    int exitCode = 0;   // what the program returns when it does not run: 0, or 2 for an error
};

// arguments: the program's argv, its name first.
Outcome parse(const QStringList &arguments);

}
