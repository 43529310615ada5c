// A test program that misbehaves, for the test of the harness: it starts a child (through
// ChildProcess, in a process group of its own) that starts a grandchild in its group and a
// second one in a session of its own, writes its folder and every pid to a file, then hangs
// or aborts. Usage: harnessprobe hang|abort <pid file>
// "harnessprobe paths" prints where the test paths lead: its own program in the bin folder and
// test-env.sh in the checkout, one a line.
#include "childprocess.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "paths") == 0) {
        const QByteArray paths = TestPaths::binFile(QStringLiteral("harnessprobe")).toLocal8Bit() + '\n'
                                 + TestPaths::sourceFile(QStringLiteral("scripts/test-env.sh")).toLocal8Bit() + '\n';
        fwrite(paths.constData(), 1, size_t(paths.size()), stdout);
        return 0;
    }
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString pidFile = QString::fromLocal8Bit(argv[2]);

    QFile file(pidFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return 2;
    file.write(qgetenv("VELMORIX_TEST_TMP") + '\n');
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    file.close();

    ChildProcess child;
    if (!child.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("sleep 300 & echo $! >> \"$0\"; setsid sleep 300 & echo $! >> \"$0\"; "
                                     "echo $$ >> \"$0\"; wait"),
                      pidFile}))
        return 2;
    // wait for the three pids of the shell's side
    for (;;) {
        QFile written(pidFile);
        if (written.open(QIODevice::ReadOnly) && written.readAll().count('\n') >= 5)
            break;
        QThread::msleep(10);
    }
    if (mode == QLatin1String("abort"))
        std::abort();
    for (;;)
        QThread::sleep(1);
}
