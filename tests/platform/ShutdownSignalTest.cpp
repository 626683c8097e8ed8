#include "platform/ShutdownSignal.h"

#include "platform/AbortRequest.h"

#include "TestEnv.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace platform;

TEST(ShutdownSignal, TermAndHupArriveOnTheMainThread)
{
    TShutdownSignal shutdown;
    ASSERT_TRUE(shutdown.IsActive());
    QSignalSpy spy(&shutdown, &TShutdownSignal::ShutdownRequested);
    Qt::HANDLE receivedOn = nullptr;
    QObject::connect(&shutdown, &TShutdownSignal::ShutdownRequested, &shutdown,
                     [&receivedOn] { receivedOn = QThread::currentThreadId(); });
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        spy.clear();
        ASSERT_EQ(::kill(::getpid(), signalNumber), 0);
        ASSERT_TRUE(spy.wait(10000)) << signalNumber;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
        EXPECT_EQ(receivedOn, QThread::currentThreadId());
    }
    platform::ClearAbortRequest();
}

void previousHandler(int) {}

TEST(ShutdownSignal, OneOwnerAtATimeAndPreviousHandlersComeBack)
{
    struct sigaction previous = {};
    previous.sa_handler = previousHandler;
    struct sigaction saved;
    ASSERT_EQ(::sigaction(SIGHUP, &previous, &saved), 0);
    {
        TShutdownSignal first;
        EXPECT_TRUE(first.IsActive());
        TShutdownSignal second;
        EXPECT_FALSE(second.IsActive());
        struct sigaction now;
        ::sigaction(SIGHUP, nullptr, &now);
        EXPECT_NE(now.sa_handler, previousHandler);
    }
    struct sigaction after;
    ::sigaction(SIGHUP, &saved, &after);
    EXPECT_EQ(after.sa_handler, previousHandler);
    // The slot is free again once the owner is gone.
    TShutdownSignal next;
    EXPECT_TRUE(next.IsActive());
}

TEST(ShutdownSignal, ASignalIgnoredBeforeStaysIgnored)
{
    // As under nohup: the process was asked to outlive a hang-up.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved, savedTerm;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved), 0);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGTERM, &byDefault, &savedTerm), 0);
    {
        TShutdownSignal shutdown;
        EXPECT_TRUE(shutdown.IsActive());
        struct sigaction now;
        ::sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_IGN); // the others are taken all the same
    }
    struct sigaction after;
    ::sigaction(SIGHUP, &saved, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
}

TEST(ShutdownSignal, EachSignalAlsoMakesTheAbortRequest)
{
    TShutdownSignal shutdown;
    ASSERT_TRUE(shutdown.IsActive());
    QSignalSpy spy(&shutdown, &TShutdownSignal::ShutdownRequested);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        platform::ClearAbortRequest();
        spy.clear();
        ASSERT_EQ(::kill(::getpid(), signalNumber), 0);
        // Made by the handler itself, before any event loop runs.
        EXPECT_EQ(platform::AbortSignal(), signalNumber);
        ASSERT_TRUE(spy.wait(10000)) << signalNumber;
        EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
    }
    platform::ClearAbortRequest();
}

TEST(ShutdownSignal, ASignalBeforeTheHandlersWaitsForThem)
{
    TShutdownSignal::HoldSignals();
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0); // the default action would end the test
    TShutdownSignal shutdown;
    ASSERT_TRUE(shutdown.IsActive());
    QSignalSpy spy(&shutdown, &TShutdownSignal::ShutdownRequested);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    platform::ClearAbortRequest();
}

// The last steps of the program: ignored while the owner still lives, the
// signals stay ignored when it goes, rather than getting the default action
// (ending the process) back for a moment.
TEST(ShutdownSignal, IgnoredBeforeTheOwnerGoesStaysIgnored)
{
    struct sigaction saved[2];
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &saved[0]), 0);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &saved[1]), 0);
    {
        TShutdownSignal shutdown;
        ASSERT_TRUE(shutdown.IsActive());
        TShutdownSignal::IgnoreSignals();
    }
    for (int signalNumber : {SIGTERM, SIGINT}) {
        struct sigaction now;
        ::sigaction(signalNumber, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << signalNumber;
    }
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0); // dropped: the test goes on
    ::sigaction(SIGTERM, &saved[0], nullptr);
    ::sigaction(SIGINT, &saved[1], nullptr);
}
