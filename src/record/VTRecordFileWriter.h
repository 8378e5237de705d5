#pragma once
// Writes a play record file entry by entry as the entries are read, without building the document
// in memory: the bytes are those that VTPropertyListWriter gives for the root array of one
// dictionary per entry (the attributes present, keys in sorted order; "date" a date, "rating_avg"
// a real, the rest strings), so older readers and the import see no difference.
//
// The texts of database rows are escaped from their UTF-8 bytes as they stand in SQLite; a text
// that is not well-formed UTF-8 is decoded first, as reading it into a QString would. The file is
// a QSaveFile: commit() syncs it and moves it over the target, anything else leaves the target as
// it was. A date that a date element cannot hold (outside the years 1 to 9999) is left out with its
// key: the document stays readable.
//
// Three threads share the work: the caller's reads the rows and copies their values, a thread of
// the writer's own formats them and another writes the file, asking the kernel to start writing
// the data back as it comes, so the final sync has little left to wait for. The calls themselves
// are not thread-safe: one caller per writer.

#include "base/VTExport.h"
#include "record/VTSong.h"

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VTSqliteStatement;

class VANTLE_EXPORT VTRecordFileWriter {
public:
    explicit VTRecordFileWriter(const QString& path);
    ~VTRecordFileWriter();
    VTRecordFileWriter(const VTRecordFileWriter&) = delete;
    VTRecordFileWriter& operator=(const VTRecordFileWriter&) = delete;

    // Opens the temporary file and starts the document; false when it cannot be created.
    bool open();
    // The entry of a row that selected the ten song columns in order (VTRecordDatabase); false
    // once writing failed.
    bool addRow(const VTSqliteStatement& row);
    bool addSong(const VTSong& song);
    // Ends the document, writes what is buffered, syncs the file and moves it over the target.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void cancel();

    int count() const { return count_; }
    // Why the file could not be written.
    QString errorString() const { return error_; }

private:
    // A buffer on its way from one thread to the next: copied rows (and the pending entries they
    // refer to) for the formatting thread, or formatted bytes for the writing one.
    struct Block {
        std::unique_ptr<char[]> bytes;
        qsizetype capacity = 0;
        qsizetype length = 0;
        std::vector<VTSong> songs;
    };
    // Blocks handed from one thread to the next, in order, with the spent ones to use again.
    struct Queue {
        std::deque<Block> full;
        std::vector<Block> spent;
        int blocks = 0;      // in existence
        bool closed = false; // nothing more comes
    };

    // The caller's side: room for bytes more in the present batch.
    bool reserveBatch(qsizetype bytes);
    // Hands the present block of from to the next thread and takes a spent one of at least
    // capacity bytes (waiting while limit blocks exist); false once the export failed.
    bool handOver(Queue& to, Block& present, qsizetype capacity, qsizetype limit);
    // The formatting thread.
    void formatBatches();
    bool formatBatch(const Block& batch);
    bool reserveOutput(qsizetype bytes);
    void formatRow(const QByteArrayView (&texts)[8], const double* rating, const qint64* date);
    bool formatSong(const VTSong& song);
    // The writing thread: writes the chunks in order and starts their write-back.
    void writeChunks();
    // Ends both threads (after they finished what they have unless the export failed).
    void join();
    void failWith(const QString& reason); // under mutex_
    void appendText(const char* utf8, qsizetype length);
    void appendText(QStringView text);
    void appendRating(double value);
    void appendDate(qint64 msecsSinceEpoch);

    QSaveFile file_; // written by the writing thread while it runs
    int count_ = 0;  // entries added
    bool opened_ = false;

    // The caller's.
    Block batch_;
    char* batchAt_ = nullptr;

    // The formatting thread's.
    Block output_;
    char* at_ = nullptr; // the end of what output_ holds
    int formatted_ = 0;
    struct RatingText {
        quint64 bits = 0;
        char text[40] = {};
        unsigned char length = 0; // 0: unused
    };
    std::array<RatingText, 64> ratings_;

    std::thread formatter_;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    Queue batches_;
    Queue chunks_;
    bool failed_ = false; // a write failed or the export was cancelled: everyone stops
    QString error_;       // why, for a failure
};
