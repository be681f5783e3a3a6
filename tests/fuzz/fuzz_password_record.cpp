// Any content of md5 and any password: the check must never crash and must agree with a plain
// reading of the record (first line, last three characters dropped, compared with the digest).
// Half of the inputs start the record with the password's real digest so that matches occur.

#include "fuzz_support.h"
#include "password/password_record.h"

#include <QCryptographicHash>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

using namespace Vexlock;
using namespace FuzzSupport;

namespace {

std::string digestOf(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

struct Reading
{
    std::string stored; // the first line without its last three characters
    bool matches = false;
};

Reading referenceReading(const std::string& record, const QString& password)
{
    const std::size_t lineEnd = record.find_first_of("\r\n");
    std::string line = record.substr(0, lineEnd);
    if (line.size() >= 3)
        line.resize(line.size() - 3);
    return Reading{line, line == digestOf(password)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The record is looked up in the current folder; the fuzzer's own files are named relative
    // to the folder it was started in.
    struct InScratch
    {
        std::filesystem::path previous = std::filesystem::current_path();
        InScratch() { std::filesystem::current_path(scratch()); }
        ~InScratch() { std::filesystem::current_path(previous); }
    } inScratch;

    FuzzedDataProvider input(data, size);
    const auto mode = input.ConsumeIntegral<std::uint8_t>();
    const std::string typed = input.ConsumeRandomLengthString(64);
    const QString password = QString::fromUtf8(typed.data(), qsizetype(typed.size()));
    std::string record = input.ConsumeRemainingBytesAsString();
    if (mode & 1)
        record = digestOf(password) + record;

    const QString recordPath = scratchPath("md5");
    std::filesystem::remove_all(recordPath.toStdString());
    if (mode & 2) {
        // No readable record: a folder named md5, or none at all.
        if (mode & 4)
            std::filesystem::create_directory(recordPath.toStdString());
        PasswordCheck check;
        try {
            check.CheckPassword(password);
        } catch (const PasswordRecordError&) {
            return 0;
        }
        mismatch("a missing record was read");
    }

    writeWhole(recordPath, record);
    const Reading expected = referenceReading(record, password);
    PasswordCheck check;
    const bool matches = check.CheckPassword(password);
    expect(matches == expected.matches, "CheckPassword result");
    expect(check.PASSWORDHASH.toStdString() == digestOf(password), "PASSWORDHASH");
    // Lines far longer than a record may be cut while read; they can never match anyway.
    if (expected.stored.size() < 4000)
        expect(check.PASSWORD1HASH ==
                   QString::fromLatin1(expected.stored.data(), qsizetype(expected.stored.size())),
               "PASSWORD1HASH");
    expect(readWhole(recordPath) == record, "the check changed the record");

    if (mode & 8) {
        // A written record is 35 bytes: the digest and three letters a to z, and it matches.
        WritePasswordRecord(password);
        const std::string written = readWhole(recordPath);
        expect(written.size() == 35 && written.substr(0, 32) == digestOf(password),
               "written record");
        for (char c : written.substr(32))
            expect(c >= 'a' && c <= 'z', "filler letter");
        PasswordCheck again;
        expect(again.CheckPassword(password), "a written record does not match");
    }
    return 0;
}
