// Fuzz target: the endpoint-policy table file. Every entry read must be written back to text
// that reads as the same entries.
#include "endpointpolicytable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto entries = EndpointPolicyTable::parse(text);
    for (const auto &entry : entries) {
        if (entry.endpointId.empty() || (entry.flow != AudioSystem::Flow::Render && entry.flow != AudioSystem::Flow::Capture))
            std::abort();
    }
    if (EndpointPolicyTable::parse(EndpointPolicyTable::format(entries)) != entries)
        std::abort();
    return 0;
}
