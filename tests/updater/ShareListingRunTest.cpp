// The program binary on a share whose listing holds what no client file may
// be: names that a Windows path cannot hold, and links that lead out of the
// share. Such names are left out and logged; the rest of the run goes on.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include <QFile>

#include <unistd.h>

namespace {

class ShareListingRunTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        outside = QFileInfo(client).path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
    }

    // The share holds version 2 of the client; the server names it with kind 1.
    void useShare()
    {
        writeClient(share, QStringLiteral("2"));
        write(share + QStringLiteral("/servintf.dll"), "interface library");
        write(share + QStringLiteral("/Grid.ocx"), "grid 2");
        write(reference + QStringLiteral("/.clientupdate.xml"),
              QStringLiteral("<ANSWER client_update_type_default=\"1\" client_share_folder=\"%1\"/>").arg(share).toUtf8());
        startServer();
    }

    static void link(const QString &target, const QString &name)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0) << name.toStdString();
    }

    // Lines that start so and name name: a name left out is told once.
    int logged(const QString &start, const QString &name) const
    {
        int lines = 0;
        for (const QString &line : logMessages())
            lines += line.startsWith(start) && line.contains(name) ? 1 : 0;
        return lines;
    }

    QString outside;
};

} // namespace

TEST_F(ShareListingRunTest, NamesNoWindowsPathCanHoldAreLeftOutOfBothListings)
{
    useShare();
    write(share + QStringLiteral("/x|y.ocx"), "a name of a Linux share");
    write(share + QStringLiteral("/q\"uote.bpl"), "another");
    write(client + QStringLiteral("/a<b>.ocx"), "a local name of the same kind");

    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();

    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 2");
    EXPECT_FALSE(QFile::exists(client + QStringLiteral("/x|y.ocx")));
    EXPECT_FALSE(QFile::exists(client + QStringLiteral("/q\"uote.bpl")));
    EXPECT_EQ(read(client + QStringLiteral("/a<b>.ocx")), "a local name of the same kind"); // neither listed nor deleted
    const QString leftOut = QStringLiteral("Not listed, a name no Windows path can hold: ");
    EXPECT_EQ(logged(leftOut, QStringLiteral("x|y.ocx")), 1) << logMessages().join('\n').toStdString();
    EXPECT_EQ(logged(leftOut, QStringLiteral("a<b>.ocx")), 1);
    EXPECT_EQ(startedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}

TEST_F(ShareListingRunTest, LinksOnTheShareBringInNothingFromOutsideIt)
{
    useShare();
    write(outside + QStringLiteral("/secret"), "not the client's");
    link(outside + QStringLiteral("/secret"), share + QStringLiteral("/Shadow.bpl"));
    link(QStringLiteral("../outside/secret"), share + QStringLiteral("/Relative.bpl"));
    link(share + QStringLiteral("/Relative.bpl"), share + QStringLiteral("/Chained.bpl")); // inside, then out
    link(QStringLiteral("Grid.ocx"), share + QStringLiteral("/Alias.ocx"));              // stays inside

    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();

    for (const char *name : {"Shadow.bpl", "Relative.bpl", "Chained.bpl"}) {
        EXPECT_FALSE(QFile::exists(client + QLatin1Char('/') + QLatin1String(name))) << name;
        EXPECT_EQ(logged(QStringLiteral("Not listed, a link that leads outside the folder listed: "), QLatin1String(name)), 1)
            << name << "\n" << logMessages().join('\n').toStdString();
    }
    EXPECT_EQ(read(client + QStringLiteral("/Alias.ocx")), "grid 2");
    EXPECT_FALSE(QFileInfo(client + QStringLiteral("/Alias.ocx")).isSymLink());
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 2");
}
