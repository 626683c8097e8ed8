// The standalone reference server's resident size over many large checks:
// what one request leaves behind must not add up, whichever of the server's
// threads serves it.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// GCC tells of its sanitizers by macros, Clang by __has_feature. The second test stands on a line
// of its own because a compiler without __has_feature cannot parse the call, even behind a
// defined() in the same condition.
constexpr bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

// TRUST_CODE is the lower-case hex MD5 of the element's name and the action run together, here of
// "CLIENTUPDATEcompare_files" for the large check. The attributes and the inner text go in as they
// are, so the caller passes ready XML.
QString withTrustCode(const QString &root, const QString &action, const QString &attrs, const QString &inner)
{
    const QByteArray code = QCryptographicHash::hash((root + action).toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("<%1 action=\"%2\" %3 TRUST_CODE=\"%4\">%5</%1>")
        .arg(root, action, attrs, QString::fromLatin1(code), inner);
}

// One job_process call on a connection of its own; the answer's body.
QByteArray call(int port, const QString &session, const QString &task)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(30000))
        return {};
    // Content-Length counts bytes, so the text becomes UTF-8 before its size is taken.
    const QByteArray body = task.toUtf8();
    socket.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: text/xml\r\n"
                 "method: job_process\r\nsessionid: " + session.toLatin1() + "\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // The request asks for "Connection: close", so the end of the answer is the server's
    // disconnect and its length is not parsed. The read after the loop takes the bytes that came
    // together with the disconnect.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(120000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// Gives -1 when the process has no readable status file and 0 when the VmRSS line is missing,
// since an empty capture converts to 0. The test's check for a size above 0 catches both.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

} // namespace

TEST(RefServerMemory, ResidentSizeDoesNotGrowWithLargeChecks)
{
    if (UnderSanitizer())
        GTEST_SKIP() << "the sanitizers' allocator keeps freed memory on purpose";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcess server;
    server.start(QStringLiteral(REFSERVER_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--root"), root.path(),
                  QStringLiteral("--watch-stdin")});
    ASSERT_TRUE(server.waitForStarted());
    // With port 0 the system picks a free port, and the server's first line of output names it.
    // The loop ends at a whole line, after 30 silent seconds or when the process ends; without a
    // line the port converts to 0 and the assertion shows the server's errors.
    while (!server.canReadLine() && server.waitForReadyRead(30000)) {
    }
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0) << server.readAllStandardError().toStdString();

    const QString password = QStringLiteral("ver3:")
        + QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5).toHex().toUpper());
    const QByteArray login = call(port, QStringLiteral("0"),
                                  withTrustCode(QStringLiteral("SESSIONPROVIDER"), QStringLiteral("login"),
                                                QStringLiteral("LOGIN=\"nobody\" PASSWORD=\"%1\"").arg(password), {}));
    const QString session = QRegularExpression(QStringLiteral("SESSION_ID=\"(\\d+)\""))
                                .match(QString::fromUtf8(login)).captured(1);
    ASSERT_FALSE(session.isEmpty()) << login.toStdString();

    // A client folder of 30,000 files the server does not have: a request
    // of about 1.5 MB and an answer that deletes them all, some 100 MB of
    // documents at the peak of each call.
    QString files;
    // File 1 becomes NAME="\f000001.ocx" SIZE="1" CRC="7919". The largest product, 29999 * 7919 =
    // 237,562,081, still fits an int.
    for (int i = 0; i < 30000; ++i)
        files += QStringLiteral("<FILE NAME=\"\\f%1.ocx\" SIZE=\"%2\" CRC=\"%3\"/>").arg(i, 6, 10, QLatin1Char('0')).arg(i).arg(i * 7919);
    const QString task = withTrustCode(QStringLiteral("CLIENTUPDATE"), QStringLiteral("compare_files"), {},
                                       QStringLiteral("<FILE>") + files
                                           + QStringLiteral("</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE>"));

    // Counting the deletions proves that the server did the full work; a short error answer would
    // keep the memory low and prove nothing. A failed ASSERT leaves only this lambda, so the test
    // itself goes on.
    const auto check = [&] {
        const QByteArray answer = call(port, session, task);
        ASSERT_EQ(answer.count("action=\"delete\""), 30000)
            << answer.size() << " bytes: " << answer.left(300).toStdString() << "\nserver "
            << (server.state() == QProcess::Running ? "running" : "gone") << ", its errors: "
            << server.readAllStandardError().toStdString();
    };
    // Two checks first let the server reach its working size, so that one-time allocations are not
    // counted as growth.
    for (int i = 0; i < 2; ++i)
        check();
    const qint64 settled = residentKiB(server.processId());
    // Before the heap gave pages back, every call on a thread not used yet
    // added its whole peak: more than 100 MB each.
    for (int i = 0; i < 10; ++i)
        check();
    const qint64 after = residentKiB(server.processId());
    ASSERT_GT(settled, 0);
    // Both sizes are in KiB, so the limit is 51,200 KiB, or 50 MiB for ten checks together. Even
    // one peak of about 100 MB left behind breaks it.
    EXPECT_LT(after - settled, 50 * 1024) << "resident " << settled / 1024 << " MB after 2 checks, "
                                          << after / 1024 << " MB after 12";

    // The server was started with --watch-stdin, so closing its input is the request to end. The
    // kill is only for a server that has not ended after 30 seconds.
    server.closeWriteChannel();
    if (!server.waitForFinished(30000)) {
        ADD_FAILURE() << "the reference server did not end";
        server.kill();
        server.waitForFinished();
    }
}
