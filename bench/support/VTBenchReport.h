#pragma once
// One printed figure of a benchmark beside its goal: name, value and unit, the goal, and whether
// the value meets it.

class VTBenchReport {
public:
    struct Goal {
        double limit;
        bool atMost = true; // met at or below the limit; at or above otherwise
    };

    // Prints the line, ending in `metWord` when the goal is met and "MISSED" when not.
    static void figure(const char* name, double value, const char* unit, const Goal& goal, int decimals,
                       const char* metWord);
};
