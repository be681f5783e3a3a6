/*
 * Keeps one progress line on standard error for the step between begin and end, all in the
 * file-scope State s. begin notes ByteFile's running count of bytes read. draw, hooked into the
 * event pump by enable, turns the bytes read since then into size, share, rate and time left. end
 * erases any line that was drawn.
 */
#include "cli/progress.h"

#include "cli/language.h"
#include "io/byte_file.h"
#include "io/event_pump.h"

#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// Quick steps show nothing; longer ones are redrawn a few times a second.
constexpr qint64 FirstDrawMs = 700;
constexpr qint64 RedrawMs = 200;

struct State
{
    bool enabled = false;
    bool running = false;
    bool drawn = false;
    QString label;
    qint64 total = -1;
    qint64 startBytes = 0;
    QElapsedTimer clock;
    qint64 lastDrawMs = 0;
} s;

// Writes unbuffered to the descriptor, so a half-finished line never waits in a stream buffer.
void writeToTerminal(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // A progress line that cannot be written is not worth failing the step for.
    [[maybe_unused]] const ssize_t ignored =
        ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

// 125 gives 2:05; hours show only from 3600 up, so 3725 gives 1:02:05.
QString duration(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void Progress::enable(bool on)
{
    s.enabled = on;
    // The unary plus turns the captureless lambda into a function pointer, so both branches have
    // one type; when off, the pump gets a hook that does nothing.
    EventPump::setProcessEvents(on ? draw : +[] {});
}

void Progress::begin(const QString& label, qint64 total)
{
    end();
    s.running = true;
    s.label = label;
    s.total = total;
    s.startBytes = ByteFile::totalBytesRead();
    s.clock.start();
    s.lastDrawMs = 0;
}

void Progress::end()
{
    if (s.drawn)
        writeToTerminal(QStringLiteral("\r\033[K"));
    s.drawn = false;
    s.running = false;
}

QString Progress::size(qint64 bytes)
{
    static const char* const units[] = {
        QT_TRANSLATE_NOOP("VexlockCli", "KiB"), QT_TRANSLATE_NOOP("VexlockCli", "MiB"),
        QT_TRANSLATE_NOOP("VexlockCli", "GiB"), QT_TRANSLATE_NOOP("VexlockCli", "TiB")};
    if (bytes < 1024)
        return Tr::tr("%1 B").arg(bytes);
    double value = double(bytes) / 1024;
    int unit = 0;
    // Stops once the value is below 1024 or the unit is TiB: 1536 bytes gives 1.5 KiB, and from
    // 100 up no decimal is shown.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(messagesLocale().toString(value, 'f', value < 100 ? 1 : 0),
                                       Tr::tr(units[unit]));
}

void Progress::draw()
{
    if (!s.enabled || !s.running)
        return;
    const qint64 ms = s.clock.elapsed();
    // Nothing is drawn before 700 ms, then at most one draw each 200 ms.
    if (ms < FirstDrawMs || (s.drawn && ms - s.lastDrawMs < RedrawMs))
        return;
    s.lastDrawMs = ms;

    const qint64 done = ByteFile::totalBytesRead() - s.startBytes;
    // ms is at least 700 here, so there is no division by zero: 10 MiB read in 2000 ms gives 5
    // MiB/s.
    const double perSecond = double(done) * 1000.0 / double(ms);
    QString line = s.label + QStringLiteral(": ") + size(done);
    if (s.total > 0)
        line += Tr::tr(" of %1 (%2 %)")
                    .arg(size(s.total))
                    .arg(std::min<qint64>(100, done * 100 / s.total));
    line += Tr::tr(", %1/s").arg(size(qint64(perSecond)));
    if (s.total > 0 && perSecond > 0 && done < s.total)
        line += Tr::tr(", %1 left").arg(duration(qint64(double(s.total - done) / perSecond + 0.5)));
    writeToTerminal(QStringLiteral("\r") + line + QStringLiteral("\033[K"));
    s.drawn = true;
}

} // namespace Vexlock::Cli
