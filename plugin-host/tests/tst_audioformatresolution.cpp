// The choice of one input and one output format over devices that accept given formats.
#include "audioformatresolution.h"

#include <QTest>

namespace {

using Formats = QList<QAudioFormat>;

// With a rate of 0 the format is one that no row's device accepts, which is how rows force the
// search instead of a match on the preferred formats.
QAudioFormat fmt(int rate, QAudioFormat::SampleFormat sampleFormat, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    return format;
}

constexpr auto F = QAudioFormat::Float;
constexpr auto I = QAudioFormat::Int16;

// A device that accepts exactly the listed formats and records what it was asked.
struct FakeDevice
{
    QAudioFormat preferred;
    Formats accepted;
    // In the order of asking, refused formats included, so that tests can check the search itself.
    Formats asked;

    AudioFormatResolution::Device device()
    {
        // The callback holds a pointer to this object, which must stay in place until resolve()
        // has returned.
        return {preferred, [this](const QAudioFormat &format) {
                    asked.append(format);
                    return accepted.contains(format);
                }};
    }
};

} // namespace

class TstAudioFormatResolution : public QObject
{
    Q_OBJECT
private slots:
    // In the rows with a result both formats share the rate and the sample format; only the
    // channel counts may differ.
    void resolve_data()
    {
        QTest::addColumn<QAudioFormat>("inPreferred");
        QTest::addColumn<Formats>("inAccepted");
        QTest::addColumn<QAudioFormat>("outPreferred");
        QTest::addColumn<Formats>("outAccepted");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QAudioFormat>("input");
        QTest::addColumn<QAudioFormat>("output");

        QTest::newRow("aligned preferred formats")
            << fmt(48000, F, 2) << Formats{fmt(48000, F, 2)} << fmt(48000, F, 2) << Formats{fmt(48000, F, 2)} << true
            << fmt(48000, F, 2) << fmt(48000, F, 2);
        // The output prefers 48000 Float but is asked for the input's 44100 Int16, with its own 2
        // channels.
        QTest::newRow("output follows the input's rate and sample format")
            << fmt(44100, I, 1) << Formats{fmt(44100, I, 1)} << fmt(48000, F, 2) << Formats{fmt(44100, I, 2)} << true
            << fmt(44100, I, 1) << fmt(44100, I, 2);
        QTest::newRow("mono output preference raised to stereo")
            << fmt(48000, F, 2) << Formats{fmt(48000, F, 2)} << fmt(48000, F, 1) << Formats{fmt(48000, F, 2), fmt(48000, F, 1)}
            << true << fmt(48000, F, 2) << fmt(48000, F, 2);
        // At 44100 the input takes only Float and the output only Int16, so no pair fits; 48000
        // Float is the first that both accept.
        QTest::newRow("refused alignment searches the input's rate first")
            << fmt(44100, F, 2) << Formats{fmt(44100, F, 2), fmt(48000, F, 2)} << fmt(48000, F, 2)
            << Formats{fmt(48000, F, 2), fmt(44100, I, 2)} << true << fmt(48000, F, 2) << fmt(48000, F, 2);
        // Int16 stands first in both lists of accepted formats, which shows that the search order
        // decides and not the device's.
        QTest::newRow("Float before Int16 at one rate")
            << fmt(96000, F, 2) << Formats{fmt(44100, I, 2), fmt(44100, F, 2)} << fmt(0, F, 2)
            << Formats{fmt(44100, I, 2), fmt(44100, F, 2)} << true << fmt(44100, F, 2) << fmt(44100, F, 2);
        // The input accepts 1, 4 and 2 channels at 48000; its preferred 4 wins, while the output
        // stays at 2.
        QTest::newRow("input's own channel count before 2 and 1")
            << fmt(0, F, 4) << Formats{fmt(48000, F, 1), fmt(48000, F, 4), fmt(48000, F, 2)} << fmt(0, F, 2)
            << Formats{fmt(48000, F, 2)} << true << fmt(48000, F, 4) << fmt(48000, F, 2);
        // The output's preferred 6 channels are used only because it does not accept 2.
        QTest::newRow("wide output when stereo is refused")
            << fmt(0, F, 2) << Formats{fmt(48000, F, 2)} << fmt(0, F, 6) << Formats{fmt(48000, F, 6)} << true
            << fmt(48000, F, 2) << fmt(48000, F, 6);
        // 176400 is the last rate of the search, so the five before it must have failed.
        QTest::newRow("a rate late in the list")
            << fmt(0, I, 2) << Formats{fmt(176400, I, 2)} << fmt(0, I, 2) << Formats{fmt(176400, I, 2)} << true
            << fmt(176400, I, 2) << fmt(176400, I, 2);
        QTest::newRow("nothing both accept")
            << fmt(48000, F, 2) << Formats{fmt(48000, F, 2)} << fmt(44100, F, 2) << Formats{fmt(44100, F, 2)} << false
            << QAudioFormat() << QAudioFormat();
        // Both devices agree on 22050, but the search does not offer it, and the preferred rate of
        // 0 does not lead there either.
        QTest::newRow("a rate outside the list")
            << fmt(0, F, 2) << Formats{fmt(22050, F, 2)} << fmt(0, F, 2) << Formats{fmt(22050, F, 2)} << false
            << QAudioFormat() << QAudioFormat();
    }

    void resolve()
    {
        QFETCH(QAudioFormat, inPreferred);
        QFETCH(Formats, inAccepted);
        QFETCH(QAudioFormat, outPreferred);
        QFETCH(Formats, outAccepted);
        QFETCH(bool, found);
        FakeDevice in{inPreferred, inAccepted, {}};
        FakeDevice out{outPreferred, outAccepted, {}};
        const auto pair = AudioFormatResolution::resolve(in.device(), out.device());
        QCOMPARE(pair.has_value(), found);
        // Without a pair there is nothing to compare; the two format columns are then just
        // fillers.
        if (found) {
            QTEST(pair->input, "input");
            QTEST(pair->output, "output");
            QVERIFY(pair->output.channelCount() >= 2);
        }
        // the output is never asked for fewer than 2 channels
        for (const QAudioFormat &asked : out.asked)
            QVERIFY(asked.channelCount() >= 2);
    }

    // The order of the search: rates, then sample formats, then input channel counts.
    void searchOrder()
    {
        // Neither device accepts anything, so the search runs to its end and the input's record
        // holds all of it.
        FakeDevice in{fmt(44100, F, 1), {}, {}};
        FakeDevice out{fmt(48000, I, 2), {}, {}};
        QVERIFY(!AudioFormatResolution::resolve(in.device(), out.device()));
        // the aligned try first, then the search over every rate once
        QCOMPARE(in.asked.first(), fmt(44100, F, 1));
        const Formats search = in.asked.mid(1);
        // Notes a rate only when it differs from the one before. A rate visited again later would
        // appear twice and fail the comparison.
        QList<int> rates;
        for (const QAudioFormat &f : search)
            if (rates.isEmpty() || rates.last() != f.sampleRate())
                rates.append(f.sampleRate());
        QCOMPARE(rates, (QList<int>{44100, 48000, 96000, 192000, 88200, 176400}));
        // Two sample formats times three channel counts make six questions per rate. The counts
        // are the input's own, then 2, then 1; as its own is 1 here, that format is asked for
        // twice.
        QCOMPARE(search.mid(0, 6), (Formats{fmt(44100, F, 1), fmt(44100, F, 2), fmt(44100, F, 1), fmt(44100, I, 1),
                                           fmt(44100, I, 2), fmt(44100, I, 1)}));
        // no input format was accepted, so no output format was asked for
        QVERIFY(out.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstAudioFormatResolution)
#include "tst_audioformatresolution.moc"
