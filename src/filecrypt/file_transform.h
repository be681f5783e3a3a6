#pragma once

#include "app/byte_file.h"
#include "app/event_pump.h"
#include "cipher/digit_key.h"

#include <functional>

namespace Vexlock {

using KeySource = std::function<QByteArray()>;
using BlockSink = std::function<void(const char* data, qsizetype size)>;

// Small enough that one read or write never keeps the windows waiting long, even while the
// system throttles writers; large enough to run at disk speed.
constexpr qsizetype BlockSize = 64 * 1024;

// Moves one stream through the transform in blocks: reads the source to its end (or exactly
// count bytes when count >= 0; an early end is a FileError), transforms, hands every block
// to the sink. Before a block the pump runs when due (always before the first byte), and
// after every pump the key is read anew, so a key edited meanwhile applies from the next
// byte. An empty source pumps nothing and needs no key. Returns the bytes moved.
qint64 transformStream(ByteFile& source, Direction direction, const KeySource& key,
                       EventPump& pump, const BlockSink& sink, qint64 count = -1);
qint64 transformStream(ByteFile& source, ByteFile& destination, Direction direction,
                       const KeySource& key, EventPump& pump, qint64 count = -1);

} // namespace Vexlock
