// velmorix-screenshot <file.png> [delay ms]: writes the whole screen of the current display
// (DISPLAY) as a PNG, for runs under Xvfb where no screenshot program is installed.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (argc > 2)
        QThread::msleep(QString::fromLocal8Bit(argv[2]).toULong());
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
