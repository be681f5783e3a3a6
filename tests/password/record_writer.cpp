// Writes the password record of its argument, as a password change does, so a test can fail
// the writer's system calls from outside (strace). Exit 0 when written, 1 with the reason.
#include "password/password_record.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_writer PASSWORD\n");
        return 2;
    }
    try {
        Vexlock::WritePasswordRecord(QString::fromUtf8(argv[1]));
    } catch (const Vexlock::PasswordRecordError& e) {
        std::fprintf(stderr, "record_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
