#pragma once
// Writes a play record file entry by entry as the entries are read, without building the document
// in memory: the bytes are those that VTPropertyListWriter gives for the root array of one
// dictionary per entry (the attributes present, keys in sorted order; "date" a date, "rating_avg"
// a real, the rest strings), so older readers and the import see no difference.
//
// The texts of database rows are escaped from their UTF-8 bytes as they stand in SQLite; a text
// that is not well-formed UTF-8 is decoded first, as reading it into a QString would. The file is
// a QSaveFile: commit() syncs it and moves it over the target, anything else leaves the target as
// it was. Written dates that a date element cannot hold (outside the years 1 to 9999) are left out.
//
// The file is written by a thread of the writer's own while the next entries are formatted, and
// the kernel is asked to start writing the data back as it comes, so the final sync has little
// left to wait for. Not thread-safe otherwise: one caller per writer.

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
struct VTSong;

class VTRecordFileWriter {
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
    // A buffer of formatted bytes on its way to the file.
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        qsizetype capacity = 0;
        qsizetype length = 0;
    };
    // Room for at least bytes more in the present chunk; hands a full one to the writing thread.
    bool reserve(qsizetype bytes);
    // Hands the present chunk over and takes a free one of at least capacity bytes.
    bool handOver(qsizetype capacity);
    // The writing thread: writes the chunks in order and starts their write-back.
    void writeChunks();
    // Lets the writing thread finish what it has and end; false when a write failed.
    bool stopWriting();
    void fail(const QString& reason);
    // A text's escaped bytes and the end of its element.
    void appendText(const char* utf8, qsizetype length);
    void appendText(QStringView text);
    void appendRating(double value);
    void appendDate(qint64 msecsSinceEpoch);

    QSaveFile file_; // written by the writing thread until it ends, then here again
    Chunk current_;
    char* at_ = nullptr; // the end of what current_ holds
    int count_ = 0;
    bool failed_ = false;
    QString error_;
    struct RatingText {
        quint64 bits = 0;
        char text[40] = {};
        unsigned char length = 0; // 0: unused
    };
    std::array<RatingText, 64> ratings_;

    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_: chunks to write in order, chunks written, how many exist, the end of the input,
    // whether the rest is to be dropped, and the first write failure.
    std::deque<Chunk> full_;
    std::vector<Chunk> free_;
    int chunks_ = 0;
    bool closing_ = false;
    bool discarding_ = false;
    bool writeFailed_ = false;
    QString writeError_;
};
