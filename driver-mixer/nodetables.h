#pragma once

#include <cstdint>
#include <vector>

// The device models the library knows, as deviceType codes.
enum DeviceModelCode : int {
    kModelN6 = 0,
    kModelN5 = 1,
    kModelZQ44Live = 2,
    kModelZQ44Lite = 3,
};

inline bool isVelmorixModel(int deviceType) { return deviceType == kModelN6 || deviceType == kModelN5; }

struct MixerNode
{
    uint32_t type = 0; // 0..2 inputs, 4..6 outputs
    uint8_t id = 0;
};

// Rows (input entries) and columns (output entries) of one model's mixer matrix.
struct ModelTable
{
    std::vector<MixerNode> inputs;  // outer rows, in entry order
    std::vector<MixerNode> outputs; // outer columns
    int innerRows = 0;
    int innerColumns = 0;
    int outerRows() const { return int(inputs.size()); }
    int outerColumns() const { return int(outputs.size()); }
};

// Null for a code without a table.
const ModelTable *modelTable(int deviceType);

// Names of input entries 0..17 of N6/N5, two entries per pair.
const char *velmorixInputName(int entry);

// Column roles on N6/N5.
namespace Columns {
constexpr int kHeadphoneLeft = 0;
constexpr int kHeadphoneRight = 1;
constexpr int kOtgLeft = 2;
constexpr int kOtgRight = 3;
constexpr int kStreamLeft = 4;
constexpr int kStreamRight = 5;
constexpr int kChatLeft = 6;
constexpr int kChatRight = 7;
} // namespace Columns

constexpr int kVelmorixChannelEntries = 18; // input entries that are channels ("In 1/2" .. "Loopback 1/2")
