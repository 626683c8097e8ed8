// The updater binary against a server that misbehaves: a scripted front on
// loopback passes every request on to the reference server, except the one
// a case picks, which it answers with something hostile. Each run ends in
// an orderly failure: the update rolled back, the client started again, the
// reason in the log, and the peak resident memory of the updater bounded.
#include "support/SmallFileSystem.h"
#include "tools/refserver/ExclusivePort.h"
#include "BehindClient.h"
#include "security/TestPki.h"
#include "support/HttpTestServer.h"
#include "support/TestPrint.h"

#include "server/transport/AnswerLimit.h"
#include "server/transport/Compression.h"
#include "updater/engine/ServerDownload.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace clientrun;
using behind::WaitFor;
using behind::WithoutStaged;

namespace {

constexpr long MaxResidentKiB = 128 * 1024;

// The sanitizer build's updater keeps shadow memory of its own and reserves
// terabytes of address space: its memory says nothing of the bounds.
constexpr bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The largest resident set of any child this process has waited for: the
// updater runs are its only children.
long PeakChildResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The task document of a request as the updater sends it: a raw body
// (perhaps "gzipv2"-packed) with a "method" header, or the form's "task".
QString TaskOf(const httplib::Request &req)
{
    if (req.has_param("task"))
        return QString::fromStdString(req.get_param_value("task"));
    QByteArray body = QByteArray::fromStdString(req.body);
    DecompressBytes(body);
    return QString::fromUtf8(body);
}

// A "gzipv2" block whose member unpacks to size bytes of "A", made in slices
// so that neither side holds the plain text.
std::string ExpandingBlock(qint64 size)
{
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const std::string slice(1 << 20, 'A');
    std::string out("gzipv2\x1f\x8b\x08\0\0\0\0\0\0\0", 16);
    char buffer[1 << 16];
    uLong crc = crc32(0L, Z_NULL, 0);
    for (qint64 done = 0; done < size; done += qint64(slice.size())) {
        const bool last = done + qint64(slice.size()) >= size;
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(slice.data()));
        s.avail_in = uInt(slice.size());
        crc = crc32(crc, reinterpret_cast<const Bytef *>(slice.data()), uInt(slice.size()));
        do {
            s.next_out = reinterpret_cast<Bytef *>(buffer);
            s.avail_out = sizeof buffer;
            deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - s.avail_out);
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    for (const uLong value : {crc, uLong(size)})
        for (int i = 0; i < 4; ++i)
            out.push_back(char((value >> (8 * i)) & 0xff));
    return out;
}

// A "get_file" answer with a chunk of base64 text of the given length.
std::string ChunkAnswerStart(qint64 partSize, bool finished)
{
    return "<CLIENTUPDATE part_size=\"" + std::to_string(partSize) + "\" finished=\"" + (finished ? "1" : "0")
         + "\" time=\"2024-01-01T00:00:00.000\"><FILE>";
}

class HostileServerTest : public behind::BehindClientTest {
protected:
    using Answer = std::function<void(const httplib::Request &, httplib::Response &)>;

    void SetUp() override
    {
        behind::BehindClientTest::SetUp();
        front.On("POST", "/", [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); });
        // A trickle must end within seconds, not the default five minutes.
        WriteFile(folder.Client + QStringLiteral("/Tarvo2Clnt.ini"),
                  QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\nTimeout=2\r\n")
                      .arg(front.Url())
                      .toUtf8());
    }

    // Requests whose task holds every one of the texts get answer; the rest
    // go to the reference server.
    void Answer_(const QStringList &texts, Answer answer)
    {
        std::lock_guard lock(FLock);
        FTexts = texts;
        FAnswer = std::move(answer);
    }

    // Runs the updater against the front and expects the orderly failure
    // with reason in the log.
    void ExpectRolledBack(const QString &reason)
    {
        QElapsedTimer clock;
        clock.start();
        const int rc = folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
        const QString log = folder.LogMessages().join(QLatin1Char('\n'));
        std::printf("[   INFO   ] ended in %lld ms, peak resident %ld KiB so far\n", clock.elapsed(), PeakChildResidentKiB());
        EXPECT_EQ(rc, 3) << log.toStdString();
        EXPECT_TRUE(log.contains(reason)) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Ошибка в процессе обновления"))) << log.toStdString();
        EXPECT_EQ(WithoutStaged(Digests(folder.Client)), oldTree);
        EXPECT_TRUE(folder.Journals().isEmpty());
        EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        if (!UnderAddressSanitizer()) {
            EXPECT_LT(PeakChildResidentKiB(), MaxResidentKiB);
        }
        QFile::remove(folder.Client + QStringLiteral("/started.txt"));
    }

    HttpTestServer front;

private:
    void serve(const httplib::Request &req, httplib::Response &res)
    {
        const QString task = TaskOf(req);
        Answer answer;
        {
            std::lock_guard lock(FLock);
            bool picked = bool(FAnswer);
            for (const QString &text : FTexts)
                picked = picked && task.contains(text);
            if (picked)
                answer = FAnswer;
        }
        if (answer) {
            answer(req, res);
            return;
        }
        httplib::Client reference("127.0.0.1", server->http.Port());
        httplib::Headers headers;
        for (const char *name : {"method", "sessionid"})
            if (req.has_header(name))
                headers.emplace(name, req.get_header_value(name));
        auto passed = reference.Post("/", headers, req.body, req.get_header_value("Content-Type"));
        if (!passed) {
            res.status = 502;
            return;
        }
        res.status = passed->status;
        res.set_content(passed->body, passed->get_header_value("Content-Type"));
    }

    std::mutex FLock;
    QStringList FTexts;
    Answer FAnswer;
};

const QString GetFile = QStringLiteral("action=\"get_file\"");
const QString CompareFiles = QStringLiteral("action=\"compare_files\"");

// start, then piece again and again up to about total bytes, in chunks, or
// until the client goes away. (Bounded, so that a client that takes it all
// does not take the machine's memory too.)
void Flood(httplib::Response &res, std::string start, std::string piece, qint64 total)
{
    res.set_chunked_content_provider("text/xml", [start, piece, total, sent = qint64(0)](size_t, httplib::DataSink &sink) mutable {
        if (sent >= total) {
            sink.done();
            return true;
        }
        const std::string &next = sent == 0 ? start : piece;
        sent += qint64(next.size());
        return sink.write(next.data(), next.size());
    });
}

} // namespace

TEST_F(HostileServerTest, OversizedAnswersAreRefusedWhileTheyArrive)
{
    std::string base64Line(4000, 'Q');
    const std::string bomb = ExpandingBlock(qint64(256) << 20);
    const struct {
        const char *what;
        QStringList texts;
        Answer answer;
        QString reason;
    } cases[] = {
        {"a get_file chunk of 400 MB where 100 KB were asked for",
         {GetFile, QStringLiteral("Charts.ocx")},
         [base64Line](const httplib::Request &, httplib::Response &res) {
             Flood(res, ChunkAnswerStart(300000000, true), base64Line, 400000000);
         },
         QStringLiteral("больше допустимых %1 байт").arg(GetFileAnswerLimit)},
        {"a compare_files answer of 1 MB that unpacks to 256 MB",
         {CompareFiles},
         [bomb](const httplib::Request &, httplib::Response &res) { res.set_content(bomb, "application/octet-stream"); },
         QStringLiteral("больше допустимых 16777216 байт")},
        {"a chunked answer of 1 GB",
         {CompareFiles},
         [](const httplib::Request &, httplib::Response &res) {
             Flood(res, "<CLIENTUPDATE>", std::string(65536, ' '), qint64(1) << 30);
         },
         QStringLiteral("больше допустимых 16777216 байт")},
        {"a compare_files answer of 1,000,000 FILE elements",
         {CompareFiles},
         [](const httplib::Request &, httplib::Response &res) {
             res.set_chunked_content_provider("text/xml", [n = 0](size_t, httplib::DataSink &sink) mutable {
                 if (n == 1000000) {
                     sink.write("</CLIENTUPDATE>", 15);
                     sink.done();
                     return true;
                 }
                 std::string part = n == 0 ? "<CLIENTUPDATE>" : "";
                 for (const int end = n + 1000; n < end; ++n)
                     part += "<FILE action=\"copy\" NAME=\"f" + std::to_string(n) + ".ocx\" CRC=\"0\"/>";
                 return sink.write(part.data(), part.size());
             });
         },
         QStringLiteral("больше допустимых 16777216 байт")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answer_(c.texts, c.answer);
        ExpectRolledBack(c.reason);
    }
}

TEST_F(HostileServerTest, ATrickleFailsLikeASilentServer)
{
    // One byte a second, for ever: slower than the floor for the two
    // seconds of the Timeout key.
    Answer_({GetFile, QStringLiteral("Grid.ocx")}, [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/xml", [](size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return sink.write("<", 1);
        });
    });
    ExpectRolledBack(QStringLiteral("Operation too slow"));
}

TEST_F(HostileServerTest, AFileThatNeverEndsStopsBeforeTheDiskIsFull)
{
    // data\ on a file system of 160 MB of its own (the margin is kept on one
    // of 128 MB or more); the server's big.dat never says "finished".
    const QString data = folder.Client + QStringLiteral("/data");
    const TSmallFileSystem small(data, "160m");
    if (!small.Mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << small.Error() << ")";
    WriteFile(data + QStringLiteral("/notes.dat"), "kept");
    WriteFile(folder.Reference + QStringLiteral("/data/big.dat"), "small on the server");
    oldTree = Digests(folder.Client);

    const std::string chunk = ChunkAnswerStart(GetFileMaxSize, false)
                            + QByteArray(GetFileMaxSize, 'x').toBase64().toStdString() + "</FILE></CLIENTUPDATE>";
    Answer_({GetFile, QStringLiteral("big.dat")},
            [chunk](const httplib::Request &, httplib::Response &res) { res.set_content(chunk, "text/xml"); });
    ExpectRolledBack(QStringLiteral("Недостаточно места на диске для файла data/big.dat"));
    // The staged copy went with the run, and its second name with it.
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/big.dat.~new")));
    QDirIterator parts(folder.Home, {QStringLiteral("*.part")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(parts.hasNext()) << parts.next().toStdString();
}

TEST_F(HostileServerTest, AServersTextCannotForgeALogLine)
{
    server->http.Faults().Add({refserver::TRefFaultKind::ErrorDocument, QStringLiteral("job_process"),
                               QStringLiteral("compare_files"), 0, 0,
                               QStringLiteral("Сбой\n01.01.2001 10:00:00 Connection close: ok\r\n01.01.2001 10:00:01 Result: 0")});
    ExpectRolledBack(QStringLiteral("Сбой"));
    const QString raw = QString::fromUtf8(ReadFile(folder.LogPath()));
    for (const QString &line : raw.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("01.01.2001"))) << line.toStdString();
    EXPECT_TRUE(raw.contains(QStringLiteral("\n  01.01.2001 10:00:00 Connection close: ok"))) << raw.toStdString();
}

namespace {

// A CORBA server that takes every connection and never answers a request.
class SilentServer {
public:
    SilentServer()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FListener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(FListener, 16) != 0
            || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { serve(); });
    }
    ~SilentServer()
    {
        FStop = true;
        FThread.join();
        for (const int fd : FConnections)
            ::close(fd);
        ::close(FListener);
    }
    int Port() const { return FPort; }
    int Connections() const { return FCount.load(); }

private:
    void serve()
    {
        while (!FStop) {
            std::vector<pollfd> fds{{FListener, POLLIN, 0}};
            for (const int fd : FConnections)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    FConnections.push_back(fd);
                    ++FCount;
                }
            }
            char buffer[4096];
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    [[maybe_unused]] const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer); // and say nothing
        }
    }

    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FCount{0};
    std::vector<int> FConnections;
    std::thread FThread;
};

} // namespace

TEST(HostileCorbaServerTest, ACallNeverAnsweredEndsAtItsDeadlineUnattended)
{
    // Unattended, the login waits the two seconds of the Timeout key, then
    // goes the way of an unreachable server: the connection message, the
    // main form nobody can answer, the client started again.
    SilentServer silent;
    TClientFolder folder;
    WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
    QFile::setPermissions(folder.Client + QStringLiteral("/MainController.exe"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAULTS_SERVINTF), folder.Client + QStringLiteral("/servintf.dll")));
    WriteFile(folder.Client + QStringLiteral("/Tarvo2Clnt.ini"),
              QStringLiteral("[SERVER]\r\nServerMode=CORBA\r\n[CORBA]\r\nServer=127.0.0.1:%1\r\nTimeout=2\r\n")
                  .arg(silent.Port())
                  .toUtf8());
    const int rc = folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    const QString log = folder.LogMessages().join(QLatin1Char('\n'));
    EXPECT_EQ(rc, 2) << "-1: still waiting after a minute\n" << log.toStdString();
    EXPECT_GE(silent.Connections(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Не удалось подключиться к серверу приложения."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Нет связи с объектом сервера"))) << log.toStdString();
    EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}

TEST_F(HostileServerTest, RunningOutOfMemoryIsReportedLikeAnyOtherError)
{
    // A "compare_files" answer just under the size limit, of elements so
    // small that its document needs about a gigabyte, which the updater's
    // address space (limited here to 768 MiB) cannot give.
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "the sanitizer build cannot run in a limited address space";
    // Where the address space runs out depends on what the other threads
    // allocate meanwhile; Qt's document builder does not survive every such
    // place (now and then the process ends with SIGSEGV inside it), so the
    // regular runs leave this case out.
    if (qEnvironmentVariable("UPDATER_TEST_OUT_OF_MEMORY") != QLatin1String("1"))
        GTEST_SKIP() << "set UPDATER_TEST_OUT_OF_MEMORY=1 to run it: the process may end inside Qt instead";
    Answer_({CompareFiles}, [](const httplib::Request &, httplib::Response &res) {
        std::string answer = "<CLIENTUPDATE>";
        while (answer.size() < size_t(DefaultAnswerLimit) - 64)
            answer += "<FILE a=\"\" b=\"\" c=\"\"/>";
        answer += "</CLIENTUPDATE>";
        res.set_content(answer, "text/xml");
    });
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit limit{rlim_t(768) << 20, rlim_t(768) << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString log = folder.LogMessages().join(QLatin1Char('\n'));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Текст ошибки: Недостаточно памяти (std::bad_alloc)"))) << log.toStdString();
    EXPECT_EQ(WithoutStaged(Digests(folder.Client)), oldTree);
    EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}

TEST(HostileHttpsServerTest, ARedirectToPlainHttpIsRefusedAndNothingIsSentThere)
{
    // The HTTPS server is trusted through CAFile and answers everything with
    // 302 to a plain HTTP server, which must never see a byte.
    TTestPki pki;
    ASSERT_TRUE(pki.IsValid());
    const TTestPki::TPair authority = pki.MakeAuthority(QStringLiteral("Test authority"));
    const TTestPki::TPair identity = pki.MakeServer(authority, QStringLiteral("127.0.0.1"), {QStringLiteral("IP:127.0.0.1")});
    HttpTestServer plain;
    plain.On("*", "/", HttpTestServer::Text("<SESSIONPROVIDER SESSION_ID=\"1\"/>"));
    httplib::SSLServer tls(QFile::encodeName(identity.Cert).constData(), QFile::encodeName(identity.Key).constData());
    ASSERT_TRUE(tls.is_valid());
    std::atomic<int> redirected{0};
    const std::string target = plain.Url().toStdString();
    tls.Post(".*", [&](const httplib::Request &, httplib::Response &res) {
        ++redirected;
        res.set_redirect(target, 302);
    });
    tls.set_socket_options(refserver::ExclusivePortOptions);
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { tls.listen_after_bind(); });
    struct TStop {
        httplib::SSLServer &server;
        std::thread &thread;
        ~TStop()
        {
            server.stop();
            thread.join();
        }
    } stop{tls, serving};
    ASSERT_TRUE(WaitFor([&] { return tls.is_running(); }));

    TClientFolder folder;
    WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
    QFile::setPermissions(folder.Client + QStringLiteral("/MainController.exe"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString secure = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    WriteFile(folder.Client + QStringLiteral("/Tarvo2Clnt.ini"),
              QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\nCAFile=%2\r\n").arg(secure, authority.Cert).toUtf8());
    const int rc = folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    const QString log = folder.LogMessages().join(QLatin1Char('\n'));
    EXPECT_EQ(rc, 2) << log.toStdString();
    EXPECT_GE(redirected.load(), 1);
    EXPECT_EQ(plain.RequestCount(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Не удалось подключиться к серверу приложения."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Сервер %1 перенаправил запрос на адрес без защиты HTTPS %2").arg(secure, plain.Url())))
        << log.toStdString();
    EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}
