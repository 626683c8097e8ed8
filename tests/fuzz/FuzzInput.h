#pragma once
// Reads the fields of a fuzz input. Fields are separated by NUL bytes and
// texts are UTF-8 (QString::fromUtf8 turns broken sequences into U+FFFD), so
// seed files can be written by hand: printf 'name\0<R>...</R>' > seed.
//
// Each target catches the program's Exception family, the orderly error of
// bad input. Anything else escapes and ends the run as a fault.
#include "base/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class TFuzzInput {
public:
    TFuzzInput(const uint8_t *data, size_t size) : FData(reinterpret_cast<const char *>(data)), FSize(size) {}

    bool AtEnd() const { return FPos >= FSize; }

    // The bytes up to the next NUL (which is skipped), or to the end.
    QByteArray Field()
    {
        size_t end = FPos;
        while (end < FSize && FData[end] != '\0')
            ++end;
        const QByteArray field(FData + FPos, qsizetype(end - FPos));
        FPos = end < FSize ? end + 1 : end;
        return field;
    }
    QString TextField() { return QString::fromUtf8(Field()); }

    // A decimal field read as 64 bits and cut to 32, so that every int value,
    // the extremes too, is one edit away in a text seed. Not a number: 0.
    int IntField()
    {
        bool ok = false;
        const qlonglong value = Field().trimmed().toLongLong(&ok);
        return ok ? int(quint32(quint64(value))) : 0;
    }

    QByteArray Rest()
    {
        const QByteArray rest(FData + FPos, qsizetype(FSize - FPos));
        FPos = FSize;
        return rest;
    }
    QString RestText() { return QString::fromUtf8(Rest()); }

private:
    const char *FData;
    size_t FSize;
    size_t FPos = 0;
};

// A broken invariant: abort, so both drivers report the input as a fault.
#define FUZZ_CHECK(condition)                                                                           \
    do {                                                                                                \
        if (!(condition))                                                                               \
            FuzzCheckFailed(#condition, __FILE__, __LINE__);                                            \
    } while (false)

[[noreturn]] inline void FuzzCheckFailed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}
