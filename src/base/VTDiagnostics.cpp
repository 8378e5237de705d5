/*
 * Writes diagnostic lines to standard error and, in verbose mode, to standard output as well. A
 * mutex keeps lines from different threads whole and in the same order on both streams.
 */
#include "base/VTDiagnostics.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> verboseOutput{false};
std::mutex writing; // one whole line at a time, on both streams

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    // Device and inode together identify a file; a descriptor that cannot be examined counts as
    // different.
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void put(const QByteArray& bytes, std::FILE* stream) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void VTDiagnostics::writeLine(const QByteArray& line) {
    const QByteArray bytes = line + '\n';
    std::lock_guard lock(writing);
    put(bytes, stderr);
    // Where both streams lead to one file, a second copy would double the line.
    if (verboseOutput.load() && !sameFile(fileno(stdout), fileno(stderr)))
        put(bytes, stdout);
}

void VTDiagnostics::setVerbose(bool verbose) {
    verboseOutput.store(verbose);
}

bool VTDiagnostics::isVerbose() {
    return verboseOutput.load();
}
