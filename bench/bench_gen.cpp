// bench_gen FOLDER FILES BYTES SEED [BIG [PER_FOLDER]]
// Writes a client tree for the benchmarks: FOLDER/servintf.dll, FILES files
// of about BYTES in all under FOLDER/dNNN/ (PER_FOLDER a folder, 100 unless
// given), and with BIG > 0 one file FOLDER/big.bin of BIG bytes. Content, sizes and last-write times
// follow from SEED alone, so the same call gives the same tree, and another
// seed changes every file (content, size and time), but for servintf.dll:
// the server interface library of the build (the program reads it at its
// start), the same bytes with the seed's time.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TRandom {
    uint64_t state;
    explicit TRandom(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) { next(); }
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "bench_gen: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void makeFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        die("mkdir " + path);
}

void setTime(int fd, const std::string &path, int64_t timeMs)
{
    const timespec times[2] = {{timeMs / 1000, long(timeMs % 1000) * 1000000},
                               {timeMs / 1000, long(timeMs % 1000) * 1000000}};
    if (::futimens(fd, times) != 0)
        die("set the time of " + path);
}

// Content drawn from one random stream per file; the time is set to the
// millisecond so that inventories see milliseconds too.
void writeFile(const std::string &path, uint64_t size, uint64_t seed, int64_t timeMs)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        die("create " + path);
    TRandom random(seed);
    std::vector<uint64_t> block(1 << 15);
    uint64_t left = size;
    while (left > 0) {
        // Only the words this file needs: a tree of a million tiny files.
        const size_t bytes = left < block.size() * 8 ? size_t(left) : block.size() * 8;
        for (size_t i = 0; i < (bytes + 7) / 8; ++i)
            block[i] = random.next();
        if (::write(fd, block.data(), bytes) != ssize_t(bytes))
            die("write " + path);
        left -= bytes;
    }
    setTime(fd, path, timeMs);
    if (::close(fd) != 0)
        die("finish " + path);
}

void copyFile(const std::string &source, const std::string &target, int64_t timeMs)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        die("open " + source);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        die("create " + target);
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0)
            die("read " + source);
        if (n == 0)
            break;
        if (::write(out, block.data(), size_t(n)) != n)
            die("write " + target);
    }
    setTime(out, target, timeMs);
    if (::close(out) != 0 || ::close(in) != 0)
        die("finish " + target);
}

uint64_t number(const char *text)
{
    char *end = nullptr;
    const uint64_t value = std::strtoull(text, &end, 10);
    if (!end || *end) {
        std::fprintf(stderr, "bench_gen: not a number: %s\n", text);
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5 || argc > 7) {
        std::fprintf(stderr, "usage: bench_gen FOLDER FILES BYTES SEED [BIG [PER_FOLDER]]\n");
        return 2;
    }
    const std::string root = argv[1];
    const uint64_t files = number(argv[2]);
    const uint64_t bytes = number(argv[3]);
    const uint64_t seed = number(argv[4]);
    const uint64_t big = argc > 5 ? number(argv[5]) : 0;
    const uint64_t perFolder = argc > 6 ? number(argv[6]) : 100;
    if (perFolder == 0) {
        std::fprintf(stderr, "bench_gen: PER_FOLDER must be at least 1\n");
        return 2;
    }
    // 2024-01-01 00:00 UTC, an hour later for every seed.
    const int64_t baseMs = (1704067200ll + int64_t(seed) * 3600) * 1000;

    makeFolder(root);
    copyFile(BENCH_SERVINTF, root + "/servintf.dll", baseMs);
    const uint64_t average = files ? bytes / files : 0;
    TRandom sizes(seed + 1);
    std::string folder;
    for (uint64_t i = 0; i < files; ++i) {
        if (i % perFolder == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "/d%04" PRIu64, i / perFolder);
            folder = root + name;
            makeFolder(folder);
        }
        char name[32];
        std::snprintf(name, sizeof name, "/f%06" PRIu64 ".bin", i);
        const uint64_t size = average ? average / 2 + sizes.next() % (average + 1) : 0;
        writeFile(folder + name, size, seed * 1000003 + i, baseMs + int64_t(i) * 7);
    }
    if (big > 0)
        writeFile(root + "/big.bin", big, seed * 31 + 17, baseMs);
    return 0;
}
