#pragma once

// The device models' matrix rows and columns as written down for the device, entry by entry,
// (node type, node id): what the library's tables are compared with.
#include <QList>
#include <QPair>

namespace ModelTableFixture {

using Node = QPair<int, int>;

struct Table
{
    QList<Node> inputs;
    QList<Node> outputs;
};

inline Table velmorix()
{
    return {{{1, 0},  {1, 1},  {1, 2},  {1, 3},  {2, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 14},
             {2, 15}, {2, 16}, {2, 17}, {2, 18}, {2, 19}, {2, 20}, {2, 21}, {2, 8},  {2, 9},
             {2, 4},  {2, 5},  {2, 6},  {2, 7},  {2, 10}, {2, 11}, {2, 12}, {2, 13}, {0, 24},
             {0, 25}, {0, 26}, {0, 27}, {0, 28}, {0, 29}, {0, 30}, {0, 31}, {0, 0},  {0, 1}},
            {{5, 0},  {5, 1},  {5, 2},  {5, 3},  {6, 0},  {6, 1},  {6, 2},  {6, 3},
             {6, 14}, {6, 15}, {6, 8},  {6, 9},  {6, 4},  {6, 5},  {6, 6},  {6, 7},
             {6, 10}, {6, 11}, {6, 12}, {6, 13}, {6, 24}, {6, 25}, {4, 0},  {4, 1}}};
}

// The last four columns lie beyond the 16-entry id list: they carry the next type-6 ids and
// then type 4's ids 0 and 1, the library's own choice.
inline Table zq44Live()
{
    return {{{1, 0}, {1, 1}, {1, 2},  {1, 3},  {2, 0},  {2, 1},  {2, 2},  {2, 3},  {2, 8}, {2, 9},
             {2, 4}, {2, 5}, {2, 6},  {2, 7},  {2, 10}, {2, 11}, {2, 12}, {2, 13}, {0, 0}, {0, 1}},
            {{5, 0}, {5, 1}, {5, 0},  {5, 1},  {6, 2},  {6, 3},  {6, 6},  {6, 7},  {6, 4}, {6, 5},
             {6, 8}, {6, 9}, {6, 10}, {6, 11}, {6, 0},  {6, 1},  {6, 12}, {6, 13}, {4, 0}, {4, 1}}};
}

inline Table zq44Lite()
{
    return {{{1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2},  {2, 3},  {2, 6}, {2, 7},
             {2, 4}, {2, 5}, {2, 8}, {2, 9}, {2, 10}, {2, 11}, {0, 0}, {0, 1}},
            {{5, 0}, {5, 1}, {6, 0}, {6, 1}, {6, 2},  {6, 3},  {6, 6}, {6, 7},
             {6, 4}, {6, 5}, {6, 8}, {6, 9}, {6, 10}, {6, 11}, {4, 0}, {4, 1}}};
}

inline Table forModel(int deviceType)
{
    switch (deviceType) {
    case 0:
    case 1:
        return velmorix();
    case 2:
        return zq44Live();
    case 3:
        return zq44Lite();
    default:
        return {};
    }
}

} // namespace ModelTableFixture
