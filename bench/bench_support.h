#pragma once

// Helpers the benchmark sections share.

#include <QString>
#include <QtGlobal>

#include <memory>

namespace Vexlock::Bench {

constexpr qint64 MiB = 1024 * 1024;

double mibPerSecond(qint64 bytes, qint64 ns);
// Peak resident memory of the process so far.
double peakMemoryMiB();
// Processor time of this thread: unlike the wall clock it leaves out the time other programs
// held the processor.
qint64 threadCpuNs();
std::unique_ptr<char[]> blockBuffer();
// A file of size pseudo-random bytes, the same for the same seed.
void writeRandomFile(const QString& path, qint64 size, quint64 seed);
bool sameContents(const QString& a, const QString& b);
// A plain user-space copy in blocks of the transform's size, the baseline of the file figures,
// put on the disk as the windows put their outputs; returns the bytes copied.
qint64 copyInBlocks(const QString& from, const QString& to);
// The same copy put in place as the command line puts its outputs: written to a new file beside
// the name, given its mode, synced, renamed over the name, and the folder synced.
qint64 copyAndReplace(const QString& from, const QString& to);

} // namespace Vexlock::Bench
