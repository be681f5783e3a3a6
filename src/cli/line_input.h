#pragma once

#include <QByteArray>
#include <QString>

namespace Vexlock::Cli {

// No key or password is longer; the limit keeps an endless device from stalling the read.
constexpr qsizetype LongestSecret = 64 * 1024;

// The first line of a key or password file, or of standard input for "-". From a stream (standard
// input, a pipe, a device) a second call, under any name of it, reads the next line. A line ends at
// LF or CR; a CR LF pair counts as one end. A line longer than any key or password fails. When
// standard input is a terminal, prompt is shown and what is typed is not echoed. foundNothing, when
// given, learns whether the file ended before a line began (an empty file, /dev/null, a closed
// stream), which an empty line is not.
QByteArray readFirstLine(const QString& pathText, const QString& prompt = {},
                         bool* foundNothing = nullptr);

} // namespace Vexlock::Cli
