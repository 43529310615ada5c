#pragma once

// Tests shorten the fixed waits of the programs they start (pauses, settle times, retry and
// restart intervals; never a deadline whose expiry is a failure) through one environment
// variable, VELMORIX_TEST_TIME_SCALE: a factor above 0 and at most 1, read once per process.
// Unset, or not such a factor, it is 1 and every wait keeps its figure.
namespace TestTimeScale {

inline constexpr char kVariable[] = "VELMORIX_TEST_TIME_SCALE";

double factor();

// ms times the factor, at least 1 ms for a wait above 0
int scaled(int ms);

} // namespace TestTimeScale
