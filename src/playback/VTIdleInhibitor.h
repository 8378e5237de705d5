#pragma once
// Keeps the machine from idle sleep while music plays.
//
// createAssertion returns a non-zero identifier while the inhibition is held, 0 when none could be
// taken (no bus offers it). releaseAssertion(0) does nothing.

#include "base/VTExport.h"

#include <QString>

#include <cstdint>

class VANTLE_EXPORT VTIdleInhibitor {
public:
    virtual ~VTIdleInhibitor() = default;
    virtual std::uint32_t createAssertion(const QString& name) = 0;
    virtual void releaseAssertion(std::uint32_t assertionID) = 0;
};
