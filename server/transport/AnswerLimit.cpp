/*
 * Keeps one byte limit per thread; a scope saves the current value, sets its own and puts the
 * saved one back when destroyed, so nested scopes unwind correctly.
 */
#include "server/transport/AnswerLimit.h"

namespace {

thread_local qint64 t_limit = DefaultAnswerLimit;

} // namespace

qint64 AnswerLimit()
{
    return t_limit;
}

TAnswerLimitScope::TAnswerLimitScope(qint64 ABytes) noexcept : FPrevious(t_limit)
{
    t_limit = ABytes;
}

TAnswerLimitScope::~TAnswerLimitScope()
{
    t_limit = FPrevious;
}

EAnswerTooLarge::EAnswerTooLarge(const QString &ARequest, qint64 ALimit)
    : Exception(QStringLiteral("Ответ сервера на запрос %1 больше допустимых %2 байт и отклонён").arg(ARequest).arg(ALimit))
{
}
