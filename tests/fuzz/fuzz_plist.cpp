// Property lists from outside (the channel cache, record files): XML and binary, any bytes.
#include "base/VTPropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    (void)VTPropertyList::fromData(bytes, &error);
    return 0;
}
