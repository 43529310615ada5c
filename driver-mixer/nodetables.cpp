/*
 * Builds the lists of matrix rows and columns for the device models and hands them out by
 * deviceType code. A position in a list is the entry number, so the order of the nodes decides
 * which node a stored crosspoint belongs to. N6 and N5 share one table, and callers get a pointer
 * to a constant table that stays valid until the process ends.
 */
#include "nodetables.h"

namespace {

// Gives 36 rows and 24 columns. The first 18 rows must stay in step with velmorixInputName, and
// columns 0 to 7 with the Columns constants.
ModelTable makeVelmorix()
{
    ModelTable t;
    t.innerRows = 18;
    t.innerColumns = 12;
    const MixerNode in[] = {
        {1, 0},  {1, 1},  {1, 2},  {1, 3},                       // In 1/2, OTG Input 1/2
        {2, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 14}, {2, 15},   // Playback 1/2, 3/4, 5/6
        {2, 16}, {2, 17}, {2, 18}, {2, 19}, {2, 20}, {2, 21},   // Fx 1/2, 3/4, 5/6
        {2, 8},  {2, 9},                                        // Loopback 1/2
        {2, 4},  {2, 5},  {2, 6},  {2, 7},  {2, 10}, {2, 11}, {2, 12}, {2, 13},
        {0, 24}, {0, 25}, {0, 26}, {0, 27}, {0, 28}, {0, 29}, {0, 30}, {0, 31},
        {0, 0},  {0, 1},
    };
    const MixerNode out[] = {
        {5, 0},  {5, 1},  {5, 2},  {5, 3},                       // headphone, OTG
        {6, 0},  {6, 1},  {6, 2},  {6, 3},                       // Stream, Chat
        {6, 14}, {6, 15}, {6, 8},  {6, 9},
        {6, 4},  {6, 5},  {6, 6},  {6, 7},  {6, 10}, {6, 11}, {6, 12}, {6, 13},
        {6, 24}, {6, 25}, {4, 0},  {4, 1},
    };
    t.inputs.assign(std::begin(in), std::end(in));
    t.outputs.assign(std::begin(out), std::end(out));
    return t;
}

// Output ids shared by both ZQ44 models.
constexpr uint8_t kZq44OutputIds[16] = {0, 1, 0, 1, 2, 3, 6, 7, 4, 5, 8, 9, 10, 11, 0, 1};

ModelTable makeZq44Live()
{
    ModelTable t;
    t.innerRows = 10;
    t.innerColumns = 10;
    const MixerNode in[] = {
        {1, 0}, {1, 1}, {1, 2},  {1, 3},  {2, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 8}, {2, 9},
        {2, 4}, {2, 5}, {2, 6},  {2, 7},  {2, 10}, {2, 11}, {2, 12}, {2, 13}, {0, 0}, {0, 1},
    };
    t.inputs.assign(std::begin(in), std::end(in));
    // Columns 0..3 are type 5, 4..17 type 6, 18 and 19 type 4. The id list covers 16 columns;
    // the four beyond it continue each type's ids: (6,12), (6,13), then (4,0), (4,1) as on the
    // other models' last two columns.
    for (int c = 0; c < 20; ++c) {
        // For example, column 4 becomes (6,2), column 16 becomes (6,12) and column 18 becomes
        // (4,0).
        const uint32_t type = c < 4 ? 5 : (c < 18 ? 6 : 4);
        uint8_t id = 0;
        if (c < 16)
            id = kZq44OutputIds[c];
        else if (c < 18)
            id = uint8_t(12 + (c - 16));
        else
            id = uint8_t(c - 18);
        t.outputs.push_back({type, id});
    }
    return t;
}

ModelTable makeZq44Lite()
{
    ModelTable t;
    t.innerRows = 8;
    t.innerColumns = 8;
    for (int i = 0; i < 16; ++i) {
        // Rows and columns use the same ids, and an output type is the input type plus 4: entry 6
        // is (2,6) as a row and (6,6) as a column.
        const uint32_t inType = i < 2 ? 1 : (i < 14 ? 2 : 0);
        const uint32_t outType = i < 2 ? 5 : (i < 14 ? 6 : 4);
        t.inputs.push_back({inType, kZq44OutputIds[i]});
        t.outputs.push_back({outType, kZq44OutputIds[i]});
    }
    return t;
}

} // namespace

const ModelTable *modelTable(int deviceType)
{
    // All three tables are built on the first call, whichever model it asks for.
    static const ModelTable velmorix = makeVelmorix();
    static const ModelTable live = makeZq44Live();
    static const ModelTable lite = makeZq44Lite();
    switch (deviceType) {
    case kModelN6:
    case kModelN5:
        return &velmorix;
    case kModelZQ44Live:
        return &live;
    case kModelZQ44Lite:
        return &lite;
    default:
        return nullptr;
    }
}

const char *velmorixInputName(int entry)
{
    static const char *const names[] = {"In 1/2", "OTG Input 1/2", "Playback 1/2", "Playback 3/4", "Playback 5/6",
                                        "Fx 1/2", "Fx 3/4",        "Fx 5/6",       "Loopback 1/2"};
    // Out-of-range entries give an empty string, never null. Entries 4 and 5 both give names[2],
    // "Playback 1/2".
    if (entry < 0 || entry >= kVelmorixChannelEntries)
        return "";
    return names[entry / 2];
}
