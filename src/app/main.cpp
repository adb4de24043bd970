#include "app/Logger.h"
#include "app/MainLoop.h"
#include "app/SingleInstanceGuard.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QSplashScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SingleInstanceGuard guard(QStringLiteral("TarvexPlasma"));
    if (guard.isAnotherRunning()) {
        Logger::init();
        Logger::info(QStringLiteral("Another copy is running (") + guard.lockFilePath() + QStringLiteral("): this one ends"));
        Logger::clean();
        return 0;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("TarvexPlasma"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tarvex-plasma.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvex3"));

    auto *mainLoop = new MainLoop;
    mainLoop->start();

    Logger::init();
    Logger::info(QStringLiteral("Current application version: ") + QLatin1String(MainWindow::Version));

    QSplashScreen splash(QPixmap(QStringLiteral(":/images/Halden LogoReduced.png")));
    splash.show();
    app.processEvents();
    splash.showMessage(QStringLiteral("Initializing, please wait...."), Qt::AlignLeft, Qt::black);

    int exitCode = 0;
    {
        MainWindow window(mainLoop, &splash);
        QObject::connect(&window, &MainWindow::quitRequested, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
        QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &window, [&window] {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.raise();
            window.activateWindow();
        });
        exitCode = app.exec();
    }
    return exitCode;
}
