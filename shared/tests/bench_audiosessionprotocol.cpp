// Run by hand (bash scripts/test-env.sh build/bin/bench_audiosessionprotocol): messages 7 and
// 14 for 50 sessions with 32-pixel icons, encoded as the service sends them and decoded as the
// client reads them.
#include "audiosessionprotocol.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

// Both benchmarks work on the one session list that initTestCase builds, so making the icons is
// not part of either figure.
class BenchAudioSessionProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (int i = 0; i < 50; ++i) {
            QImage icon(32, 32, QImage::Format_ARGB32);
            // The hue reaches 49 * 7 = 343, within the valid 0 to 359, so the icons differ in
            // colour and their PNG data is not one repeated string.
            icon.fill(QColor::fromHsv(i * 7, 200, 200));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            icon.save(&buffer, "PNG");
            AudioSession session;
            session.sessionId = quint64(1000 + i);
            session.sessionName = session.sessionAliasName = QStringLiteral("Application%1").arg(i);
            // Cycles through three names: "Playback 1/2", "Playback 3/4" and "Playback 5/6".
            session.curDeviceName = QStringLiteral("Playback %1/%2").arg(i % 3 * 2 + 1).arg(i % 3 * 2 + 2);
            session.deviceType = true;
            // Odd sessions get state 1, which makes 25 of the 50; the count checked in decode
            // depends on this.
            session.audioSessionState = i % 2;
            session.appIcon = QStringLiteral("data:image/png;base64,%1").arg(QLatin1String(png.toBase64()));
            m_sessions.append(session);
        }
    }

    void encode()
    {
        qsizetype bytes = 0;
        // Building the messages is measured together with encoding them.
        QBENCHMARK {
            const QList<IpcEnvelope> messages = AudioSessionProtocol::sessionsListMessages(m_sessions);
            bytes = messages[0].encode().size() + messages[1].encode().size();
        }
        QVERIFY(bytes > 0);
    }

    void decode()
    {
        // Prepared outside the measured block, so only the envelope and payload decoding is timed.
        const QList<IpcEnvelope> messages = AudioSessionProtocol::sessionsListMessages(m_sessions);
        const QByteArray list = messages[0].encode();
        const QByteArray icons = messages[1].encode();
        qsizetype records = 0;
        QBENCHMARK {
            records = AudioSessionProtocol::decodeSessionsList(IpcEnvelope::decode(list).payload).size()
                      + AudioSessionProtocol::decodeActiveSessionIcons(IpcEnvelope::decode(icons).payload).size();
        }
        // 50 records from the session list plus 25 icons, one for each session with state 1.
        QCOMPARE(records, qsizetype(75));
    }

private:
    QList<AudioSession> m_sessions;
};

QTEST_GUILESS_MAIN(BenchAudioSessionProtocol)
#include "bench_audiosessionprotocol.moc"
