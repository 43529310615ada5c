// Measures one merge of a 50-row session list with icons into a channel's model on the GUI
// thread, as a list update from the service does: every row's state changes between the two
// lists that alternate, so every row is re-evaluated and notified. Without a manager no command
// is sent; the channel's ticked list holds every tenth application.
//
//   bench_sessionmerge [merges]     (default 2000)
#include "audiochannelinfo.h"
#include "audiosessionmodel.h"
#include "configmanager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

QString iconUrl(int seed)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(seed * 7 % 360, 200, 220));
    QPainter(&image).drawEllipse(4, 4, 24, 24);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QList<AudioSession> sessions(int state)
{
    QList<AudioSession> list;
    for (int i = 0; i < 50; ++i) {
        AudioSession s;
        s.sessionId = 1000 + i;
        s.sessionName = s.sessionAliasName = QStringLiteral("App %1").arg(i);
        s.curDeviceName = QStringLiteral("Speakers");
        s.deviceType = true;
        s.audioSessionState = (i + state) % 2;
        s.appIcon = iconUrl(i);
        list.append(s);
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int merges = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const QString channel = QStringLiteral("Playback 1/2");
    AudioChannelInfo info;
    info.channelName = channel;
    QStringList ticked;
    for (int i = 0; i < 50; i += 10)
        ticked << QStringLiteral("App %1").arg(i);
    info.processInfoList = ticked;
    ConfigManager::instance()->setChannel(channel, info);

    AudioSessionModel model;
    model.setCurrenDevice(channel);
    const QList<AudioSession> lists[] = {sessions(0), sessions(1)};
    model.updateSessions(lists[0]);
    model.flushPendingSessionsUpdate(); // the full load

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < merges; ++i) {
        model.updateSessions(lists[(i + 1) % 2]);
        model.flushPendingSessionsUpdate();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / merges;
    std::printf("merge of a 50-row list with icons: %.4f ms (%d merges, %d rows)\n", ms, merges, model.rowCount());
    return 0;
}
