// bench_evict FOLDER...
//     Drops the cached pages of every file under the folders
//     (posix_fadvise POSIX_FADV_DONTNEED, after writing back what is dirty),
//     so that the next round reads them from the disk: the cold-cache rows.
//     Needs no root; folder entries and inodes stay cached, as only a full
//     drop of the kernel's caches would remove them.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace {

bool evict(const stdfs::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_evict FOLDER...\n");
        return 2;
    }
    long files = 0, failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (stdfs::recursive_directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error))
                continue;
            ++files;
            failed += evict(it->path()) ? 0 : 1;
        }
        if (error) {
            std::fprintf(stderr, "bench_evict: %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    if (failed) {
        std::fprintf(stderr, "bench_evict: %ld of %ld files not evicted\n", failed, files);
        return 1;
    }
    return 0;
}
