/*
 * Prints a benchmark's figure beside its goal in fixed columns; a value equal to the limit meets
 * the goal in either direction.
 */
#include "VTBenchReport.h"

#include <cstdio>

void VTBenchReport::figure(const char* name, double value, const char* unit, const Goal& goal, int decimals,
                           const char* metWord) {
    const bool met = goal.atMost ? value <= goal.limit : value >= goal.limit;
    std::printf("  %-50s %10.*f %-5s (goal %s %g %s) %s\n", name, decimals, value, unit,
                goal.atMost ? "<=" : ">=", goal.limit, unit, met ? metWord : "MISSED");
}
