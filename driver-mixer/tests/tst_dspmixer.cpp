// DspMixer's requests against the simulated device, through the driver API library.
#include "drivertestenv.h"

#include "driverapi.h"
#include "dspmixer.h"

#include <QTest>

namespace {

// Counts log entries with exactly this function name, so other driver calls in the log do not
// disturb the result. Call clearRequestLog() first to count from a certain point.
int countCalls(const SimulatedDevice &device, const QString &function)
{
    int n = 0;
    for (const DriverLogEntry &e : device.requestLog())
        n += e.function == function ? 1 : 0;
    return n;
}

// The gain matters only for setCrosspoints, which takes it from the record. Callers of
// setCrosspoint pass the gain as its own argument and leave the default here.
CrosspointRecord route(uint32_t inType, uint8_t inId, uint32_t outType, uint8_t outId, uint32_t gain = 0)
{
    CrosspointRecord r;
    r.inputType = inType;
    r.inputId = inId;
    r.outputType = outType;
    r.outputId = outId;
    r.gain = gain;
    return r;
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so a test starts with a
// new simulated device, a freshly loaded library and an open handle. Gains, levels and log entries
// do not carry over.
class TstDspMixer : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<SimulatedDevice> device;
    DriverApi api;
    TUsbAudioHandle handle = 0;

    // Enumeration comes first because the count and the index refer to its result. It returns a
    // bool instead of using QVERIFY, which only leaves the function it stands in; init() does the
    // check.
    bool open()
    {
        if (api.EnumerateDevices() != TSTATUS_SUCCESS || api.GetDeviceCount() == 0)
            return false;
        return api.OpenDeviceByIndex(0, &handle) == TSTATUS_SUCCESS;
    }

private slots:
    // If this fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(DriverTestEnv::setUp()); }

    // The device has to exist before open(), which expects enumeration to find at least one.
    void init()
    {
        device = DriverTestEnv::makeDevice();
        QVERIFY(api.load(DriverRegistration::builtLibraryPath()));
        QVERIFY(open());
    }

    // Undoes init() in reverse: the handle is closed while the library is still loaded, and the
    // device goes last. A test's local DspMixer is already destroyed by then.
    void cleanup()
    {
        api.CloseDevice(handle);
        api.unload();
        device.reset();
    }

    void initReadsVersionAndCounts()
    {
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        QCOMPARE(dsp.init(), DspStatus::kSuccess);
        QCOMPARE(dsp.dspVersion(), 2u);
        const QList<quint32> counts = device->nodeCounts(); // types 5, 1, 0, 4, 2, 6
        QCOMPARE(dsp.nodeCount(5), counts[0]);
        QCOMPARE(dsp.nodeCount(1), counts[1]);
        QCOMPARE(dsp.nodeCount(0), counts[2]);
        QCOMPARE(dsp.nodeCount(4), counts[3]);
        QCOMPARE(dsp.nodeCount(2), counts[4]);
        QCOMPARE(dsp.nodeCount(6), counts[5]);
        // Type 3 is not among the six counted types, so its count stays 0.
        QCOMPARE(dsp.nodeCount(3), 0u);
    }

    // init() must read the version before anything else and give up on version 1, so the node
    // counts are not requested.
    void versionOneFailsInit()
    {
        device->setDspVersion(1, 0);
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        QCOMPARE(dsp.init(), DspStatus::kWrongDspVersion);
        // stopped after the version request
        QCOMPARE(countCalls(*device, "TUSBAUDIO_GetDspProperty"), 1);
    }

    void missingFunctionFails()
    {
        // No library was loaded into this one, so its driver functions are absent. The route below
        // has valid node types, which leaves the missing function as the reason for the error.
        DriverApi empty;
        DspMixer dsp(&empty);
        QCOMPARE(dsp.init(), DspStatus::kFunctionMissing);
        QCOMPARE(dsp.setCrosspoint(route(1, 0, 6, 0), 1), DspStatus::kFunctionMissing);
        QVERIFY(!dsp.metersOn());
    }

    void crosspointsReachTheDevice()
    {
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        QCOMPARE(dsp.setCrosspoint(route(1, 0, 6, 0), 0x1000000), DspStatus::kSuccess);
        // The fallback 99 differs from the expected gain, so a crosspoint the device has no value
        // for fails the test.
        QCOMPARE(device->crosspointGain(1, 0, 6, 0).value_or(99), 0x1000000u);

        device->clearRequestLog();
        const std::vector<CrosspointRecord> list = {route(2, 16, 6, 2, 0x800000), route(0, 24, 4, 1, 5)};
        QCOMPARE(dsp.setCrosspoints(list), DspStatus::kSuccess);
        QCOMPARE(countCalls(*device, "TUSBAUDIO_SetDspProperty"), 1); // one request for the list
        // The request data is 8 bytes plus 8 for each record, 24 for these two. The count above
        // has already shown that the log is not empty, as constFirst() requires.
        QCOMPARE(device->requestLog().constFirst().data.size(), 8 + 8 * 2);
        QCOMPARE(device->crosspointGain(2, 16, 6, 2).value_or(99), 0x800000u);
        QCOMPARE(device->crosspointGain(0, 24, 4, 1).value_or(99), 5u);
    }

    // Each row makes just one side invalid, so the input check and the output check are tested
    // separately.
    void invalidCrosspointsSendNothing_data()
    {
        QTest::addColumn<uint>("inType");
        QTest::addColumn<uint>("outType");
        QTest::newRow("input type 3") << 3u << 6u;
        QTest::newRow("output type 3") << 1u << 3u;
        QTest::newRow("output type 7") << 1u << 7u;
    }
    void invalidCrosspointsSendNothing()
    {
        QFETCH(uint, inType);
        QFETCH(uint, outType);
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        device->clearRequestLog();
        QCOMPARE(dsp.setCrosspoint(route(inType, 0, outType, 0), 1), DspStatus::kNodeTypeOutOfRange);
        // one bad record stops the whole list
        const std::vector<CrosspointRecord> list = {route(1, 0, 6, 0, 1), route(inType, 0, outType, 0, 1)};
        QCOMPARE(dsp.setCrosspoints(list), DspStatus::kNodeTypeOutOfRange);
        QVERIFY(device->requestLog().isEmpty());
        QCOMPARE(device->crosspointGain(1, 0, 6, 0).value_or(0), 0u);
    }

    // The device is checked directly before the value is read back, so a write and a read that are
    // wrong in the same way cannot hide each other.
    void nodeGainsWriteAndRead()
    {
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        QCOMPARE(dsp.setNodeGain(6, 2, 0x400000), DspStatus::kSuccess);
        QCOMPARE(device->nodeGain(6, 2).value_or(0), 0x400000u);
        uint32_t gain = 0;
        QCOMPARE(dsp.readNodeGain(6, 2, &gain), DspStatus::kSuccess);
        QCOMPARE(gain, 0x400000u);
        // only output nodes have node gains
        QCOMPARE(dsp.setNodeGain(2, 0, 1), DspStatus::kNodeTypeOutOfRange);
        QCOMPARE(dsp.readNodeGain(7, 0, &gain), DspStatus::kNodeTypeOutOfRange);
    }

    void metersDecodeLevels()
    {
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        // The node counts from init() decide how many meters are requested, so it has to come
        // before metersOn() and readMeters().
        QCOMPARE(dsp.init(), DspStatus::kSuccess);
        QVERIFY(dsp.metersOn());
        QVERIFY(device->metersOn());
        // The first argument is false for input nodes and true for output nodes. The values cover
        // below the range, inside it, above it and its lower edge.
        device->setLevel(false, 1, 0, -7000);
        device->setLevel(false, 2, 16, -3000);
        device->setLevel(true, 6, 3, 200);
        device->setLevel(true, 5, 1, -6000);
        device->clearRequestLog();
        QCOMPARE(dsp.readMeters(), DspStatus::kSuccess);
        QCOMPARE(countCalls(*device, "TUSBAUDIO_GetDspProperty"), 1); // one request for all meters
        QCOMPARE(dsp.level(1, 0), 0);
        QCOMPARE(dsp.level(2, 16), 3000);
        QCOMPARE(dsp.level(6, 3), 6000);
        QCOMPARE(dsp.level(5, 1), 0);
        // an id at or above its group's count reads 0; so does a type without a group
        QCOMPARE(dsp.level(1, uint8_t(dsp.nodeCount(1))), 0);
        QCOMPARE(dsp.level(3, 0), 0);

        // groups in the fixed order: inputs 0, 1, 2, then outputs 5, 4, 6
        int first = -1, count = -1;
        QVERIFY(dsp.meterRun(1, &first, &count));
        // A run starts after the nodes of the groups before it: type 1 follows type 0, and type 6
        // comes last, after the other five.
        QCOMPARE(first, int(dsp.nodeCount(0)));
        QVERIFY(dsp.meterRun(6, &first, &count));
        QCOMPARE(first, int(dsp.nodeCount(0) + dsp.nodeCount(1) + dsp.nodeCount(2) + dsp.nodeCount(5)
                            + dsp.nodeCount(4)));
        QCOMPARE(count, int(dsp.nodeCount(6)));
    }

    void noCountsGiveTheBareMeterList()
    {
        DspMixer dsp(&api);
        dsp.setHandle(handle); // never initialised: every count is 0
        QVERIFY(dsp.metersOn());
        // With no nodes to add, the list still has its fixed part of 8, and reading it must
        // succeed with levels of 0.
        QCOMPARE(int(dsp.meterList().size()), 8);
        QCOMPARE(dsp.readMeters(), DspStatus::kSuccess);
        QCOMPARE(dsp.level(1, 0), 0);
        QCOMPARE(dsp.level(6, 0), 0);
    }

    // reset() has to switch the meters off on the device before it forgets the handle, since the
    // request needs it. It also clears the meter list and the counts.
    void resetSwitchesMetersOff()
    {
        DspMixer dsp(&api);
        dsp.setHandle(handle);
        QCOMPARE(dsp.init(), DspStatus::kSuccess);
        QVERIFY(dsp.metersOn());
        dsp.reset();
        QVERIFY(!device->metersOn());
        // Only the mixer's own copy is cleared; the test's handle stays valid for cleanup() to
        // close.
        QCOMPARE(dsp.handle(), 0u);
        QVERIFY(dsp.meterList().empty());
        QCOMPARE(dsp.nodeCount(6), 0u);
        // meters are off: nothing is read
        device->clearRequestLog();
        // Reading with meters off counts as success, so callers need not treat it as an error. The
        // log was cleared first because the calls above left their own requests in it.
        QCOMPARE(dsp.readMeters(), DspStatus::kSuccess);
        QVERIFY(device->requestLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstDspMixer)
#include "tst_dspmixer.moc"
