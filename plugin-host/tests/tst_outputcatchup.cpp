// The live output's catch-up after a hold-up: how many blocks a window's fill asks to drop,
// when they are dropped, and the crossfade over each drop.
#include "outputcatchup.h"

#include <QTest>

#include <vector>

namespace {

constexpr qsizetype kBlockBytes = 100;
constexpr qsizetype kSteadyFill = 1000;
constexpr int kChannels = 2;
constexpr int kFrames = 480;

std::vector<float> block(float value)
{
    return std::vector<float>(std::size_t(kFrames) * kChannels, value);
}

// Feeds count blocks through drainBlock; the numbers (from 1) of those dropped.
QList<int> droppedBlocks(OutputCatchUp &catchUp, int count)
{
    QList<int> dropped;
    for (int i = 1; i <= count; ++i) {
        std::vector<float> b = block(0.0f);
        if (catchUp.drainBlock(b, kChannels))
            dropped.append(i);
    }
    return dropped;
}

} // namespace

class TstOutputCatchUp : public QObject
{
    Q_OBJECT
private slots:
    // A whole window's least fill above the steady fill, in whole blocks, is dropped, one
    // block in every four, the block after each drop kept for the crossfade.
    void dropsWhatAWindowHeldTooMuch_data()
    {
        QTest::addColumn<QList<qsizetype>>("window");
        QTest::addColumn<QList<int>>("dropped");
        const auto steady = [](qsizetype over) {
            return QList<qsizetype>(OutputCatchUp::kLatencyWindowBlocks, kSteadyFill + over);
        };
        QTest::newRow("the steady fill drops nothing") << steady(0) << QList<int>{};
        QTest::newRow("part of a block over drops nothing") << steady(kBlockBytes - 1) << QList<int>{};
        QTest::newRow("one block over drops the fourth") << steady(kBlockBytes) << QList<int>{4};
        QTest::newRow("three blocks over drop one in every four")
            << steady(3 * kBlockBytes + 50) << QList<int>{4, 9, 14};
        QList<qsizetype> dip = steady(3 * kBlockBytes);
        dip[17] = kSteadyFill + kBlockBytes;
        QTest::newRow("the window's least fill counts") << dip << QList<int>{4};
        QTest::newRow("a window not yet whole drops nothing")
            << steady(3 * kBlockBytes).mid(1) << QList<int>{};
    }

    void dropsWhatAWindowHeldTooMuch()
    {
        QFETCH(QList<qsizetype>, window);
        QFETCH(QList<int>, dropped);
        OutputCatchUp catchUp;
        for (qsizetype held : window)
            catchUp.track(held, kSteadyFill, kBlockBytes);
        QCOMPARE(droppedBlocks(catchUp, 20), dropped);
    }

    // A window that ends while blocks are still to drop changes nothing; a reset forgets them.
    void drainsOnceAtATimeAndResets()
    {
        OutputCatchUp catchUp;
        for (int i = 0; i < OutputCatchUp::kLatencyWindowBlocks; ++i)
            catchUp.track(kSteadyFill + 2 * kBlockBytes, kSteadyFill, kBlockBytes);
        for (int i = 0; i < OutputCatchUp::kLatencyWindowBlocks; ++i)
            catchUp.track(kSteadyFill + 4 * kBlockBytes, kSteadyFill, kBlockBytes);
        QCOMPARE(droppedBlocks(catchUp, 25), (QList<int>{4, 9}));

        for (int i = 0; i < OutputCatchUp::kLatencyWindowBlocks; ++i)
            catchUp.track(kSteadyFill + 2 * kBlockBytes, kSteadyFill, kBlockBytes);
        catchUp.reset();
        QCOMPARE(droppedBlocks(catchUp, 20), QList<int>{});
    }

    // The block after a drop begins where the dropped one began and fades into itself over
    // kDrainCrossfadeFrames, both channels of a frame alike; the rest of it is untouched.
    void crossfadesIntoTheBlockAfterADrop()
    {
        OutputCatchUp catchUp;
        for (int i = 0; i < OutputCatchUp::kLatencyWindowBlocks; ++i)
            catchUp.track(kSteadyFill + kBlockBytes, kSteadyFill, kBlockBytes);
        QCOMPARE(droppedBlocks(catchUp, 3), QList<int>{});
        std::vector<float> droppedBlock = block(1.0f);
        QVERIFY(catchUp.drainBlock(droppedBlock, kChannels));

        std::vector<float> next = block(0.0f);
        QVERIFY(!catchUp.drainBlock(next, kChannels));
        const int fade = OutputCatchUp::kDrainCrossfadeFrames;
        QCOMPARE(next[0], float(fade) / float(fade + 1));
        QCOMPARE(next[1], next[0]);
        QCOMPARE(next[std::size_t(fade - 1) * kChannels], 1.0f / float(fade + 1));
        QCOMPARE(next[std::size_t(fade) * kChannels], 0.0f);
        for (std::size_t i = 1; i < std::size_t(fade) * kChannels; ++i)
            QVERIFY(next[i] <= next[i - 1]);

        // the crossfade is done: the block after it passes untouched
        std::vector<float> after = block(0.5f);
        QVERIFY(!catchUp.drainBlock(after, kChannels));
        QVERIFY(after == block(0.5f));
    }
};

QTEST_GUILESS_MAIN(TstOutputCatchUp)
#include "tst_outputcatchup.moc"
