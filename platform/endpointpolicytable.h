#pragma once

#include "audiosystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The endpoint choices of the per-process policy, kept in a file of the user's runtime folder
// so that the choices of a service that ended without clearing them are still applied and
// later cleared by the next one. A process is named by its id and its start time, so that an
// entry never reaches a later process given the same id. The file is locked while read or
// changed. One entry a line: "<process id> <start time> <flow 0|1> <endpoint id>".
namespace EndpointPolicyTable {

struct Entry
{
    uint32_t processId = 0;
    uint64_t startTime = 0;
    AudioSystem::Flow flow = AudioSystem::Flow::Render;
    std::string endpointId;
    bool operator==(const Entry &) const = default;
};

// Lines that are not entries are skipped.
std::vector<Entry> parse(const std::string &text);
std::string format(const std::vector<Entry> &entries);

// The start time of a live process (clock ticks since boot); none when it does not exist.
std::optional<uint64_t> processStartTime(uint32_t processId);
// True when the entry's process still runs (same id, same start time).
bool isLive(const Entry &entry);

// The file: "velmorix-endpoint-policy" in the runtime folder, unless a path was set.
std::string path();
void setPath(const std::string &path); // empty: the default again

// A table holds an entry per routed process; a larger file, or one that is not a regular
// file, is not read.
constexpr int64_t kMaxFileBytes = 1024 * 1024;

// Reads the entries under a shared lock; an unreadable or missing file has none.
std::vector<Entry> read();
// Changes the entries under an exclusive lock: `change` gets the current ones and edits them,
// and what it leaves is written back. False when the file cannot be opened, locked or read.
bool update(const std::function<void(std::vector<Entry> &)> &change);

} // namespace EndpointPolicyTable
