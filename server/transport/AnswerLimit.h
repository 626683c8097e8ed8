#pragma once
// How large a server's answer may be, so that a broken or hostile server
// cannot take the run's memory: both transports refuse an answer past the
// limit while it arrives (on the wire) and again when they unpack it (an
// expanding "gzipv2" block), with the request's name in the error.
//
// The limit is DefaultAnswerLimit unless a TAnswerLimitScope on the calling
// thread names another for the requests made inside it (the engine's
// "get_file", which knows how much it asked for).
#include "base/Exception.h"

#include <QString>
#include <QtGlobal>

// Every answer: large enough for the "compare_files" answer of about 100,000
// changed files.
constexpr qint64 DefaultAnswerLimit = qint64(16) << 20;

// The limit for the requests made on this thread now.
qint64 AnswerLimit();

class TAnswerLimitScope {
public:
    explicit TAnswerLimitScope(qint64 ABytes) noexcept;
    ~TAnswerLimitScope();
    TAnswerLimitScope(const TAnswerLimitScope &) = delete;
    TAnswerLimitScope &operator=(const TAnswerLimitScope &) = delete;

private:
    qint64 FPrevious;
};

// An answer refused for its size: "Ответ сервера на запрос <request> больше
// допустимых <limit> байт и отклонён".
class EAnswerTooLarge : public Exception {
public:
    EAnswerTooLarge(const QString &ARequest, qint64 ALimit);
    QString ClassName() const override { return QStringLiteral("EAnswerTooLarge"); }
};
