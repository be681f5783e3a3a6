/*
 * Counts readers and writers per FileId in one map that every thread shares under s_mutex. A
 * refused add always meets an entry with a count above zero, and remove() erases an entry once
 * both counts reach zero, so the map holds only files that are open now.
 */
#include "io/open_file_registry.h"

#include <map>
#include <mutex>

namespace Vexlock::OpenFiles {

namespace {

struct OpenCounts
{
    int readers = 0;
    int writers = 0;
};

std::mutex s_mutex;
std::map<FileId, OpenCounts> s_files;

// An id with no entry is ignored.
void remove(FileId id, int OpenCounts::*count)
{
    std::lock_guard lock(s_mutex);
    const auto it = s_files.find(id);
    if (it == s_files.end())
        return;
    --(it->second.*count);
    if (it->second.readers <= 0 && it->second.writers <= 0)
        s_files.erase(it);
}

} // namespace

bool addReader(FileId id)
{
    std::lock_guard lock(s_mutex);
    OpenCounts& counts = s_files[id];
    if (counts.writers > 0)
        return false;
    ++counts.readers;
    return true;
}

bool addWriter(FileId id)
{
    std::lock_guard lock(s_mutex);
    OpenCounts& counts = s_files[id];
    if (counts.readers > 0 || counts.writers > 0)
        return false;
    ++counts.writers;
    return true;
}

void removeReader(FileId id)
{
    remove(id, &OpenCounts::readers);
}

void removeWriter(FileId id)
{
    remove(id, &OpenCounts::writers);
}

} // namespace Vexlock::OpenFiles
