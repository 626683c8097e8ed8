/*
 * Exercises a channel through which one program signals another that already runs under the same
 * name, over a Unix socket whose file path is derived from that name. Listen claims the name,
 * Notify reports whether a listener was reached, and the message comes out as a Qt signal, so the
 * event loop has to run before a test can see it. Sender and listener share one process here.
 */
#include "platform/InstanceChannel.h"

#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

TEST(InstanceChannel, NotifyReachesTheListener)
{
    const QString name = QStringLiteral("Pelmar Soft Mutex: ClientUpdater_");
    TInstanceChannel channel;
    ASSERT_TRUE(channel.Listen(name));
    QSignalSpy spy(&channel, &TInstanceChannel::MessageReceived);

    // A second program under the same name is refused; its probe of the
    // socket must not count as a message.
    TInstanceChannel rival;
    EXPECT_FALSE(rival.Listen(name));
    // Gives a signal wrongly caused by the rival's probe time to reach the spy, where the count of
    // 1 below would expose it.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    EXPECT_TRUE(TInstanceChannel::Notify(name));
    // The wait counts signals emitted after it starts, so it relies on the message being delivered
    // by the event loop and not inside Notify.
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.count(), 1);

    EXPECT_FALSE(TInstanceChannel::Notify(QStringLiteral("Pelmar Soft Mutex: nobody")));
    channel.Close();
    EXPECT_FALSE(QFile::exists(TInstanceChannel::SocketPath(name)));
    EXPECT_FALSE(TInstanceChannel::Notify(name));
    EXPECT_TRUE(rival.Listen(name));
}

TEST(InstanceChannel, SocketLeftByADeadProcessIsTakenOver)
{
    const QString name = QStringLiteral("Pelmar Soft Mutex: crashed");
    const QByteArray path = QFile::encodeName(TInstanceChannel::SocketPath(name));
    ASSERT_FALSE(path.isEmpty());
    // Bound and never unlinked, as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below leaves out the terminating zero and the zeroed
    // structure must still supply one.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    TInstanceChannel channel;
    ASSERT_TRUE(channel.Listen(name));
    QSignalSpy spy(&channel, &TInstanceChannel::MessageReceived);
    EXPECT_TRUE(TInstanceChannel::Notify(name));
    EXPECT_TRUE(spy.wait(10000));
}
