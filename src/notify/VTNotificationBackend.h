#pragma once
// Where the notification centre sends its notices: the desktop's notification service.
//
// Texts are plain text; a backend whose service reads markup escapes them itself. Every notice is
// silent. Without a notification service on the desktop a backend does nothing and reports nothing.
// Calls may come from any thread.

#include "base/VTExport.h"
#include "base/VTImageData.h"

#include <QString>

class VANTLE_EXPORT VTNotificationBackend {
public:
    struct Notice {
        QString title; // may be empty
        QString body;
        VTImageData image; // null: no image
    };

    virtual ~VTNotificationBackend() = default;

    virtual void deliver(const Notice& notice) = 0;
    // Removes every notice delivered through this backend that the desktop still shows. Returns
    // when the desktop has been told (bounded: it is called at exit).
    virtual void removeAllDelivered() = 0;
};
