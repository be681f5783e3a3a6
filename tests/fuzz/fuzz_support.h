#pragma once

// What the fuzz targets share: a scratch folder of their own, whole-file reads and writes
// outside the code under test, and a loud stop on any disagreement.

#include "io/byte_file.h"
#include "io/event_pump.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// For a target's plain reference model: its branches are no news to the fuzzer, and their
// coverage calls would run for every byte of every input.
#define REFERENCE_MODEL __attribute__((no_sanitize("coverage")))

namespace FuzzSupport {

[[noreturn]] inline void mismatch(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

inline void expect(bool condition, const char* what)
{
    if (!condition)
        mismatch(what);
}

// A private folder, removed when the fuzzer ends; the pump never reaches an event loop.
inline const std::filesystem::path& scratch()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlock-fuzz-XXXXXX");
        if (!mkdtemp(pattern.data()))
            mismatch("cannot make a scratch folder");
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        Vexlock::EventPump::setProcessEventsForTesting([] {});
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline QString scratchPath(const std::string& name)
{
    return QString::fromStdString((scratch() / name).string());
}

inline void writeWhole(const QString& path, const std::string& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush())
        mismatch("cannot write a scratch file");
}

inline std::string readWhole(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace FuzzSupport
