#pragma once
// Makes every write of a song to a play record database fail, as a full disk would, for as long
// as the object lives: another connection adds a trigger that aborts each insert into Song (the
// store's upserts included), and drops it when destroyed. Works across processes.

#include <QString>

struct sqlite3;

class VTRefusedSongWrites {
public:
    explicit VTRefusedSongWrites(const QString& databasePath);
    ~VTRefusedSongWrites();
    VTRefusedSongWrites(const VTRefusedSongWrites&) = delete;
    VTRefusedSongWrites& operator=(const VTRefusedSongWrites&) = delete;

    // False when the trigger could not be added.
    bool isActive() const { return active_; }
    // Drops the trigger now; true when it went.
    bool allow();

private:
    sqlite3* db_ = nullptr;
    bool active_ = false;
};
