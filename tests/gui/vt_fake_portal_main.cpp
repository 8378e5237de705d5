// A desktop portal that answers one colour scheme (1 dark, 2 light, 0 no preference) on the session
// bus until it is ended; for looking at the panel in a dark or light desktop by hand.

#include "VTFakePortal.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const uint scheme = argc > 1 ? QByteArray(argv[1]).toUInt() : 1;
    VTFakePortal portal(scheme);
    if (!portal.registerOnBus()) {
        std::fputs("vt-fake-portal: the session bus refused the portal's name\n", stderr);
        return 1;
    }
    return app.exec();
}
