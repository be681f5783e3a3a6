// The cli section's baseline: a plain copy in blocks, run as a process of its own as the
// commands are, that puts its output in place as the command line does (a new file beside the
// name, given its mode, synced, renamed, the folder synced). C library only, so that its
// start-up is what any small program pays.
//
//   vexlock_plain_copy BLOCK_BYTES FROM TO

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vexlock_plain_copy BLOCK_BYTES FROM TO\n");
        return 2;
    }
    const long blockSize = std::strtol(argv[1], nullptr, 10);
    if (blockSize <= 0)
        return 2;
    const std::string to = argv[3];
    const std::size_t slash = to.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : to.substr(0, slash == 0 ? 1 : slash);
    std::string temporary = folder + "/.copy-XXXXXX";

    const int in = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail(argv[2]);
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
        fail(temporary.c_str());
    const auto block = std::make_unique<char[]>(std::size_t(blockSize));
    for (;;) {
        const ssize_t n = ::read(in, block.get(), std::size_t(blockSize));
        if (n < 0)
            fail(argv[2]);
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(out, block.get() + done, std::size_t(n - done));
            if (written < 0)
                fail(temporary.c_str());
            done += written;
        }
    }
    if (::fchmod(out, 0644) != 0 || ::fsync(out) != 0 || ::close(out) != 0)
        fail(temporary.c_str());
    ::close(in);
    if (::rename(temporary.c_str(), to.c_str()) != 0)
        fail(to.c_str());
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}
