#pragma once

// A file system mounted inside a test's own folder for that test alone, undone in every case.
// Mounting needs root, and a container may refuse it even then: refusal() then says why, and
// the test skips with that line.

#include <QString>

namespace TestSupport {

class TestMount
{
public:
    enum class Kind
    {
        Bind,   // a kernel bind mount of the folder source: one folder under two names
        Mirror, // a FUSE mirror of the folder source (bindfs): a device number of its own
        ExFat,  // a new exFAT image at source, through FUSE: names in any case are one, and
                // some characters (':', '?') are no part of a name
    };

    TestMount(Kind kind, const QString& source, const QString& point);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool isMounted() const { return m_refusal.isEmpty(); }
    const QString& refusal() const { return m_refusal; }

private:
    QString m_point;
    QString m_refusal;
};

} // namespace TestSupport

// Skips the test where the mount was refused.
#define SKIP_UNLESS_MOUNTED(mount)                                                                 \
    do {                                                                                           \
        if (!(mount).isMounted())                                                                  \
            QSKIP(qPrintable((mount).refusal()));                                                  \
    } while (false)
