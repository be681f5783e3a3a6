#include "io/memory_device.h"

#include "io/file_error.h"

#include <algorithm>
#include <cstring>

namespace Vexlock {

void MemoryDevice::setBytes(QByteArrayView bytes)
{
    if (isOpen())
        throw FileError(FileOperation::Create, FileProblem::InUse);
    m_bytes.resize(0);
    m_bytes.append(bytes);
}

bool MemoryDevice::addReader()
{
    if (m_writers > 0)
        return false;
    ++m_readers;
    return true;
}

bool MemoryDevice::addWriter()
{
    if (isOpen())
        return false;
    // Keeps the capacity, so a device written again and again allocates once.
    m_bytes.resize(0);
    ++m_writers;
    return true;
}

qsizetype MemoryDevice::readAt(qint64 offset, char* data, qsizetype maxSize) const
{
    const qsizetype n = qsizetype(std::clamp<qint64>(m_bytes.size() - offset, 0, maxSize));
    if (n > 0)
        std::memcpy(data, m_bytes.constData() + offset, std::size_t(n));
    return n;
}

void MemoryDevice::writeAt(qint64 offset, const char* data, qsizetype size)
{
    if (offset == m_bytes.size()) {
        m_bytes.append(data, size);
        return;
    }
    const qint64 end = offset + size;
    if (end > m_bytes.size())
        m_bytes.resize(end);
    std::memcpy(m_bytes.data() + offset, data, std::size_t(size));
}

void MemoryDevice::resize(qint64 size)
{
    if (size < m_bytes.size())
        m_bytes.resize(size);
    else
        m_bytes.append(size - m_bytes.size(), '\0');
}

} // namespace Vexlock
