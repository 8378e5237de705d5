/*
 * Adds the trigger through a connection of its own and drops it on request or at destruction;
 * active_ tells whether it is still there.
 */
#include "VTRefusedSongWrites.h"

#include <sqlite3.h>

VTRefusedSongWrites::VTRefusedSongWrites(const QString& databasePath) {
    if (sqlite3_open(databasePath.toUtf8().constData(), &db_) != SQLITE_OK)
        return;
    sqlite3_busy_timeout(db_, 10000);
    // Not a TEMP trigger, which other connections would not see.
    active_ = sqlite3_exec(
                  db_, "CREATE TRIGGER refuse BEFORE INSERT ON Song BEGIN SELECT RAISE(ABORT, 'full'); END;",
                  nullptr, nullptr, nullptr) == SQLITE_OK;
}

VTRefusedSongWrites::~VTRefusedSongWrites() {
    allow();
    sqlite3_close(db_);
}

bool VTRefusedSongWrites::allow() {
    if (active_)
        active_ = sqlite3_exec(db_, "DROP TRIGGER refuse;", nullptr, nullptr, nullptr) != SQLITE_OK;
    return !active_;
}
