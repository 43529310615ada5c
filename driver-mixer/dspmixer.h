#pragma once

#include "nodetables.h"

#include <cstdint>
#include <vector>

struct DriverApi;

// Status codes of the mixer requests besides the driver's own.
namespace DspStatus {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFunctionMissing = 0xEE000030;
constexpr uint32_t kNodeTypeOutOfRange = 0xEE000041;
constexpr uint32_t kWrongDspVersion = 0xEE000060;
} // namespace DspStatus

// One crosspoint of a model's matrix, with the gain the user set (kept while muted).
struct CrosspointRecord
{
    uint32_t inputType = 0;
    uint8_t inputId = 0;
    uint32_t outputType = 0;
    uint8_t outputId = 0;
    uint32_t gain = 0;

    bool isValid() const { return inputType <= 2 && outputType >= 4 && outputType <= 6; }
    // Input type & 3, input id, output type & 3, output id; little-endian on the wire.
    uint32_t routeWord() const
    {
        return (inputType & 3u) | (uint32_t(inputId) << 8) | ((outputType & 3u) << 16) | (uint32_t(outputId) << 24);
    }
};

// Builds and sends the DSP property requests (property 77) through the driver API.
class DspMixer
{
public:
    static constexpr uint32_t kPropertyId = 77;
    enum Opcode : uint32_t {
        kOpVersion = 42,
        kOpCountOutputs5 = 100,
        kOpCountInputs1 = 101,
        kOpCountInputs0 = 102,
        kOpCountOutputs4 = 103,
        kOpCountInputs2 = 104,
        kOpCountOutputs6 = 105,
        kOpCrosspoints = 200,
        kOpNodeGain = 201,
        kOpMetersSwitch = 300,
        kOpMetersRead = 301,
    };
    static constexpr uint32_t kRequiredDspVersion = 2;

    explicit DspMixer(const DriverApi *api) : m_api(api) {}

    void setHandle(uint32_t handle) { m_handle = handle; }
    uint32_t handle() const { return m_handle; }

    void reset();
    uint32_t init();
    bool metersOn();

    uint32_t setCrosspoint(const CrosspointRecord &route, uint32_t gain);
    uint32_t setCrosspoints(const std::vector<CrosspointRecord> &records);
    uint32_t setNodeGain(uint32_t nodeType, uint8_t nodeId, uint32_t gain);
    uint32_t readNodeGain(uint32_t nodeType, uint8_t nodeId, uint32_t *gain);
    uint32_t readMeters();

    // Level 0..6000 of one node from the last meter read; 0 without meter data for it.
    int level(uint32_t nodeType, uint8_t nodeId) const;

    // Where the group of a node type sits in the meter list (entry index and count).
    bool meterRun(uint32_t nodeType, int *first, int *count) const;

    // Node count of a type as the device reported it (0 for other types).
    uint32_t nodeCount(uint32_t nodeType) const;
    uint32_t dspVersion() const { return m_version[0]; }
    const std::vector<uint8_t> &meterList() const { return m_meterList; }

private:
    uint32_t get(void *request, uint32_t length);
    uint32_t set(const void *request, uint32_t length);
    void buildMeterList();

    const DriverApi *m_api;
    uint32_t m_handle = 0;
    uint32_t m_version[2] = {0, 0};
    uint32_t m_counts[6] = {0, 0, 0, 0, 0, 0};   // opcode order 100..105
    uint32_t m_limits[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    bool m_metersOn = false;
    std::vector<uint8_t> m_meterList;
};
