/*
 * Composes little-endian byte buffers for DSP property 77, each opening with a property word and
 * an opcode word, and hands them to the driver's get and set functions. init() checks the DSP
 * version and fetches six node counts; metersOn() lays out the meter list from those counts, so
 * init() has to come first. readMeters() then sends that same list and lets the driver fill it in
 * place, and level() picks single entries out of it. Requests carry the handle given to
 * setHandle(), and reset() forgets both the handle and what was learnt through it.
 */
#include "dspmixer.h"

#include "driverapi.h"
#include "gainunits.h"

#include <algorithm>
#include <cstring>

namespace {

// Works byte by byte, so the target needs no alignment; the node gain requests place a word at
// offset 10.
void putWord(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t wordAt(const uint8_t *at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

constexpr int kMeterHeaderBytes = 8;
constexpr int kMeterEntryBytes = 8;

// The table order decides where a type's entries sit. buildMeterList() and meterRun() both walk
// it, which keeps their positions in step.
struct MeterGroup
{
    uint32_t side; // 0 input, 1 output
    uint32_t nodeType;
    int countIndex; // into the counts, opcode order 100..105
};

// The fixed order of the groups in the meter list.
constexpr MeterGroup kMeterGroups[] = {
    {0, 0, 2}, {0, 1, 1}, {0, 2, 4}, {1, 5, 0}, {1, 4, 3}, {1, 6, 5},
};

// Gives -1 for a type outside the table, such as 3, which nodeCount() turns into 0.
int countIndexOf(uint32_t nodeType)
{
    for (const MeterGroup &g : kMeterGroups)
        if (g.nodeType == nodeType)
            return g.countIndex;
    return -1;
}

} // namespace

uint32_t DspMixer::get(void *request, uint32_t length)
{
    if (!m_api || !m_api->GetDspProperty)
        return DspStatus::kFunctionMissing;
    return m_api->GetDspProperty(m_handle, request, length);
}

uint32_t DspMixer::set(const void *request, uint32_t length)
{
    if (!m_api || !m_api->SetDspProperty)
        return DspStatus::kFunctionMissing;
    return m_api->SetDspProperty(m_handle, request, length);
}

// Switches the meters off while the handle can still be used, then drops the version and counts.
// The status of that request is ignored, so the state is cleared even if the device no longer
// answers. With handle 0 only the meter list is emptied.
void DspMixer::reset()
{
    if (m_handle != 0) {
        m_metersOn = false;
        uint8_t request[12];
        putWord(request, kPropertyId);
        putWord(request + 4, kOpMetersSwitch);
        putWord(request + 8, 0);
        set(request, sizeof request);
        // Cleared only after the request above, because set() sends m_handle.
        m_handle = 0;
        std::fill(std::begin(m_version), std::end(m_version), 0u);
        std::fill(std::begin(m_counts), std::end(m_counts), 0u);
    }
    m_meterList.clear();
}

// Returns at the first failing request; counts read until then stay stored and the later ones keep
// their former values.
uint32_t DspMixer::init()
{
    uint8_t version[16] = {};
    putWord(version, kPropertyId);
    putWord(version + 4, kOpVersion);
    uint32_t status = get(version, sizeof version);
    if (status != DspStatus::kSuccess)
        return status;
    m_version[0] = wordAt(version + 8);
    m_version[1] = wordAt(version + 12);
    if (m_version[0] != kRequiredDspVersion)
        return DspStatus::kWrongDspVersion;

    for (int i = 0; i < 6; ++i) {
        uint8_t request[12] = {};
        putWord(request, kPropertyId);
        // The count opcodes are consecutive: i = 2 asks with opcode 102 and fills m_counts[2], the
        // slot kMeterGroups names for type 0.
        putWord(request + 4, kOpCountOutputs5 + uint32_t(i));
        status = get(request, sizeof request);
        if (status != DspStatus::kSuccess)
            return status;
        m_counts[i] = std::min(wordAt(request + 8), m_limits[i]);
    }
    return DspStatus::kSuccess;
}

void DspMixer::buildMeterList()
{
    size_t entries = 0;
    for (const MeterGroup &g : kMeterGroups)
        entries += m_counts[g.countIndex];
    // One header plus one entry per node: three nodes in all take 8 + 3 * 8 = 32 bytes.
    m_meterList.assign(kMeterHeaderBytes + entries * kMeterEntryBytes, 0);
    putWord(m_meterList.data(), kPropertyId);
    putWord(m_meterList.data() + 4, kOpMetersRead);
    uint8_t *at = m_meterList.data() + kMeterHeaderBytes;
    for (const MeterGroup &g : kMeterGroups) {
        for (uint32_t id = 0; id < m_counts[g.countIndex]; ++id) {
            putWord(at, g.side);
            // Masking maps output types 4, 5 and 6 to 0, 1 and 2, the same values as the input
            // types, so the side word before it is what tells them apart.
            at[4] = uint8_t(g.nodeType & 3u);
            at[5] = uint8_t(id);
            at[6] = at[7] = 0;
            at += kMeterEntryBytes;
        }
    }
}

bool DspMixer::metersOn()
{
    buildMeterList();
    m_metersOn = false;
    uint8_t request[12];
    putWord(request, kPropertyId);
    putWord(request + 4, kOpMetersSwitch);
    putWord(request + 8, 1);
    if (set(request, sizeof request) != DspStatus::kSuccess)
        return false;
    // Raised only once the device has accepted the switch, so readMeters() and meterRun() ignore
    // the fresh list after a failure.
    m_metersOn = true;
    return true;
}

// Sends the gain argument and ignores route.gain, which lets a caller silence a crosspoint without
// losing the stored gain.
uint32_t DspMixer::setCrosspoint(const CrosspointRecord &route, uint32_t gain)
{
    if (!route.isValid())
        return DspStatus::kNodeTypeOutOfRange;
    uint8_t request[16];
    putWord(request, kPropertyId);
    putWord(request + 4, kOpCrosspoints);
    putWord(request + 8, route.routeWord());
    putWord(request + 12, gain);
    return set(request, sizeof request);
}

// Sends the whole list as one request, 8 bytes per record after the header: 10 records make 88
// bytes. A single invalid record stops it before anything is sent.
uint32_t DspMixer::setCrosspoints(const std::vector<CrosspointRecord> &records)
{
    for (const CrosspointRecord &r : records)
        if (!r.isValid())
            return DspStatus::kNodeTypeOutOfRange;
    std::vector<uint8_t> request(8 + 8 * records.size());
    putWord(request.data(), kPropertyId);
    putWord(request.data() + 4, kOpCrosspoints);
    uint8_t *at = request.data() + 8;
    for (const CrosspointRecord &r : records) {
        putWord(at, r.routeWord());
        putWord(at + 4, r.gain);
        at += 8;
    }
    return set(request.data(), uint32_t(request.size()));
}

uint32_t DspMixer::setNodeGain(uint32_t nodeType, uint8_t nodeId, uint32_t gain)
{
    if (nodeType < 4 || nodeType > 6)
        return DspStatus::kNodeTypeOutOfRange;
    uint8_t request[14];
    putWord(request, kPropertyId);
    putWord(request + 4, kOpNodeGain);
    request[8] = uint8_t(nodeType & 3u);
    request[9] = nodeId;
    putWord(request + 10, gain);
    return set(request, sizeof request);
}

uint32_t DspMixer::readNodeGain(uint32_t nodeType, uint8_t nodeId, uint32_t *gain)
{
    if (nodeType < 4 || nodeType > 6)
        return DspStatus::kNodeTypeOutOfRange;
    uint8_t request[14] = {};
    putWord(request, kPropertyId);
    putWord(request + 4, kOpNodeGain);
    request[8] = uint8_t(nodeType & 3u);
    request[9] = nodeId;
    const uint32_t status = get(request, sizeof request);
    // The caller's value is left alone on failure, and a null pointer asks for the status only.
    if (status == DspStatus::kSuccess && gain)
        *gain = wordAt(request + 10);
    return status;
}

// Counts as success while the meters are off, so a polling caller needs no check of its own.
uint32_t DspMixer::readMeters()
{
    if (!m_metersOn || m_meterList.empty())
        return DspStatus::kSuccess;
    return get(m_meterList.data(), uint32_t(m_meterList.size()));
}

bool DspMixer::meterRun(uint32_t nodeType, int *first, int *count) const
{
    if (!m_metersOn || m_meterList.empty())
        return false;
    int position = 0;
    for (const MeterGroup &g : kMeterGroups) {
        const int n = int(m_counts[g.countIndex]);
        if (g.nodeType == nodeType) {
            *first = position;
            *count = n;
            return true;
        }
        // Sums the groups passed on the way: with 12 nodes of type 0 and 4 of type 1, type 2
        // starts at entry 16.
        position += n;
    }
    return false;
}

int DspMixer::level(uint32_t nodeType, uint8_t nodeId) const
{
    int first = 0;
    int count = 0;
    if (!meterRun(nodeType, &first, &count) || nodeId >= count)
        return 0;
    // Entry 16 starts at byte 8 + 16 * 8 = 136, and its level is in bytes 142 and 143.
    const uint8_t *entry = m_meterList.data() + kMeterHeaderBytes + size_t(first + nodeId) * kMeterEntryBytes;
    int16_t value;
    std::memcpy(&value, entry + 6, sizeof value); // little-endian on every target here
    return GainUnits::decodeLevel(value);
}

uint32_t DspMixer::nodeCount(uint32_t nodeType) const
{
    const int index = countIndexOf(nodeType);
    return index < 0 ? 0 : m_counts[index];
}
