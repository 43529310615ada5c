// writeCrashStage with a stage that does not change, against reading, parsing and rewriting
// "CrashVst.json" at every call. Run by hand (it writes under the home folder's application-data
// folder, so give it a HOME of its own): bash scripts/test-env.sh build/bin/bench_crashstage [calls]
#include "crashcontext.h"
#include "crashvstfile.h"

#include "appdatafolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    const QString stage = QStringLiteral("before_safeProcessAudio");

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i) {
        // read, parse, set, truncate and write, as every call did before
        QDir().mkpath(AppDataFolder::path());
        QFile file(CrashVstFile::filePath());
        QJsonObject object;
        if (file.open(QIODevice::ReadOnly))
            object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        object.insert(QLatin1String(CrashVstFile::kCurrentStage), stage);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    }
    const double fullNs = double(timer.nsecsElapsed()) / calls;

    timer.restart();
    for (int i = 0; i < calls; ++i)
        writeCrashStage("before_safeProcessAudio");
    const double skippedNs = double(timer.nsecsElapsed()) / calls;

    std::printf("%d calls, stage unchanged\n", calls);
    std::printf("full rewrite every call:   %.1f us per call\n", fullNs / 1000);
    std::printf("writeCrashStage:           %.1f us per call\n", skippedNs / 1000);
    return 0;
}
