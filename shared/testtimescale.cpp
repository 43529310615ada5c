/*
 * Reads the factor from the environment at the first call, keeps it for the process and applies it
 * to waits in milliseconds.
 */
#include "testtimescale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TestTimeScale {

double factor()
{
    static const double value = [] {
        const char *text = std::getenv(kVariable);
        if (!text || !*text)
            return 1.0;
        char *end = nullptr;
        const double parsed = std::strtod(text, &end);
        // Text after the number, as in 0.5x, gives 1, and so does nan, which fails both
        // comparisons.
        return *end == '\0' && parsed > 0.0 && parsed <= 1.0 ? parsed : 1.0;
    }();
    return value;
}

int scaled(int ms)
{
    if (ms <= 0)
        return ms;
    return std::max(1, int(std::lround(ms * factor())));
}

} // namespace TestTimeScale
