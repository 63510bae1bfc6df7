// Verbinto: checks the connection data with which the suite reaches its SQL server.

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Verbinto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Verbinto"));

    // The main window: small and empty; the connection dialog arrives with the program's start-up.
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("Form_main"));
    mainWindow.setWindowTitle(QStringLiteral("Verbinto"));
    mainWindow.resize(124, 45);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        mainWindow.move(screen->availableGeometry().center() - mainWindow.rect().center());
    mainWindow.show();
    return application.exec();
}
