#include "base/Exception.h"

void Exception::SetMessage(const QString &message)
{
    FMessage = message;
    FUtf8.clear();
}

const char *Exception::cache() const noexcept
{
    try {
        FUtf8 = FMessage.toUtf8();
        return FUtf8.constData();
    } catch (...) {
        return "Exception";
    }
}

void Assert(bool condition, const QString &message)
{
    if (!condition)
        throw EAssertionFailed(message.isEmpty() ? QStringLiteral("Assertion failed") : message);
}
