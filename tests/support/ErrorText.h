#pragma once
// What a call raises, as text a test can compare in one expectation.
#include "common/Exception.h"

#include <QString>

// The message of the E that f raises; "<nothing raised>" when f returns.
// Another exception goes on to the test.
template <typename E, typename F>
QString messageOf(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

// "ClassName: Message" of the Exception that f raises; "(no error)" when f
// returns.
template <typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
    return QStringLiteral("(no error)");
}
