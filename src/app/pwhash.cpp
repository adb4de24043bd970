// tarvex3-pwhash: prints the default.cfg line that sets the engineer password as a salted hash.
// The password is read from standard input (not echoed on a terminal), never from the command line.
#include "core/PasswordCheck.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: tarvex3-pwhash   (the password is read from standard input)\n"
                             "Prints a <PW_HASH> line for /opt/TARVEX_PLUS/config/default.cfg.\n");
        return 2;
    }
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Engineer password: ");
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (password.isEmpty()) {
        std::fprintf(stderr, "tarvex3-pwhash: an empty password cannot be used\n");
        return 1;
    }
    std::printf("<PW_HASH>%s\n", qPrintable(PasswordCheck::makeHashEntry(password)));
    return 0;
}
