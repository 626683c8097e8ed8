#pragma once
// What the reference server's HTTP front end answered, one line per request,
// so that a harness can tell the payload from the framing of the wire and
// find requests asked twice. Fields, separated by tabs:
//   peer address, method, the task's action (or "-"), bytes of the request
//   body, bytes of the answer body, and for "get_file" the file name and
//   offset ("name@offset", else "-")
// Lines are written whole and flushed, from any of the server's threads.
#include <QString>

#include <cstdio>
#include <mutex>

namespace refserver {

class TRefAccounting {
public:
    TRefAccounting() = default;
    ~TRefAccounting();
    TRefAccounting(const TRefAccounting &) = delete;
    TRefAccounting &operator=(const TRefAccounting &) = delete;

    // Appends to the file; raises std::runtime_error naming it and the
    // system's reason when it cannot be opened.
    void Open(const QString &path);
    bool IsOpen() const { return FFile != nullptr; }
    // ATask is the request's task text (empty for job calls without one).
    void Record(const std::string &APeer, const QString &AMethod, const QString &ATask, size_t ARequestBytes,
                size_t AAnswerBytes);

private:
    std::mutex FLock;
    std::FILE *FFile = nullptr;
};

} // namespace refserver
