#pragma once
// What a call raises, as text or as the exception itself, for one
// expectation in place of a try/FAIL/catch block. Each helper fails the test
// when the call returns or raises something else.
#include "base/Exception.h"

#include <QString>
#include <gtest/gtest.h>

#include <optional>

// A copy of the E that f raises, as an E (name the concrete class to read
// its own fields); fails the test and gives nothing when f returns or raises
// another type.
template <typename E, typename F>
std::optional<E> raisedBy(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    } catch (const std::exception &e) {
        const auto *ours = dynamic_cast<const Exception *>(&e);
        ADD_FAILURE() << "another exception raised: " << (ours ? ours->ClassName().toStdString() : "std::exception")
                      << ": " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing raised";
    return std::nullopt;
}

// The message of the E that f raises; "<nothing raised>" (and a failed test)
// when f returns or raises another type.
template <typename E, typename F>
QString messageOf(F &&f)
{
    const std::optional<E> raised = raisedBy<E>(std::forward<F>(f));
    return raised ? raised->Message() : QStringLiteral("<nothing raised>");
}

// "ClassName: Message" of the Exception that f raises; "(no error)" (and a
// failed test) when f returns.
template <typename F>
QString errorOf(F &&f)
{
    // Read in the handler: a copy would lose the concrete class name.
    try {
        f();
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
    ADD_FAILURE() << "nothing raised";
    return QStringLiteral("(no error)");
}
