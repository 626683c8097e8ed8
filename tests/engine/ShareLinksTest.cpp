// Links on a share: those that end inside the share are followed, those that
// end outside it (a file, a folder, in a subfolder, through a chain) are not
// listed, and the update goes on without them.
#include "EngineFixture.h"

#include "common/Log.h"
#include "params/UpdaterParams.h"
#include "support/LogText.h"
#include "support/TestPrint.h"
#include "updater/engine/FilesList.h"
#include "updater/engine/UpdateFromShare.h"

#include <unistd.h>

using enginetest::FixedTime;
using enginetest::TTree;

namespace {

const char *const Description =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/><ITEM PATH='bin\\*.dll'/>"
    "<ITEM PATH='lib\\*.dll'/><ITEM PATH='inner\\*.dll'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

void Link(const QString &target, const QString &name)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0) << name.toStdString();
}

} // namespace

TEST(ShareLinksTest, OnlyLinksThatEndInsideTheShareAreFollowed)
{
    InitLog();
    if (!TUpdaterParams::Assigned())
        TUpdaterParams::Init();
    UpdaterParams().SetResData(QString::fromUtf8(Description));
    TTree share, program, outside;
    outside.Write("secret.dll", "not the client's");
    outside.Write("folder/x.dll", "not the client's either");
    share.Write("servintf.dll", "library");
    share.Write("main.exe", "main", FixedTime(10));
    share.Write("bin/real.dll", "real", FixedTime(10));
    Link(outside.Path("secret.dll"), share.Path("bin/evil.dll"));            // in a subfolder, absolute
    Link("../../" + QFileInfo(outside.Path()).fileName() + "/secret.dll", share.Path("bin/climb.dll")); // relative
    Link(outside.Path("folder"), share.Path("lib"));                          // a folder
    Link("bin/evil.dll", share.Path("chain.exe"));                            // inside, then out
    Link("real.dll", share.Path("bin/alias.dll"));                            // inside
    Link("bin", share.Path("inner"));                                         // a folder inside

    TFilesList listing;
    ASSERT_TRUE(listing.BuildFileList({"*.exe", "bin\\*.dll", "lib\\*.dll", "inner\\*.dll"}, share.Path(), TLinkReach::InsideRoot));
    QStringList keys;
    for (int i = 0; i < listing.Count(); ++i)
        keys << listing.Strings(i);
    EXPECT_EQ(keys, QStringList({"bin\\alias.dll", "bin\\real.dll", "inner\\alias.dll", "inner\\real.dll", "main.exe"}));
    // Each left out name once, though two masks reach bin's through inner.
    const QString log = LogText();
    for (const char *name : {"bin/evil.dll", "bin/climb.dll", "/lib -> ", "chain.exe"})
        EXPECT_TRUE(log.contains(QLatin1String(name))) << name << "\n" << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("bin/evil.dll ->")), 1) << log.toStdString();

    // The program folder's own listing follows its links as before: a name
    // that leads out is refused when it is used.
    TFilesList local;
    EXPECT_TRUE(local.BuildFileList({"lib\\*.dll"}, share.Path()));

    TUpdateFromShare engine(share.Path(), false, program.Path());
    engine.SetWaitProc([](int) {});
    EXPECT_NO_THROW(engine.UpdateFiles({QStringLiteral("CLIENT")}));
    EXPECT_EQ(program.Read("bin/alias.dll"), "real");
    EXPECT_EQ(program.Read("inner/real.dll"), "real");
    for (const char *name : {"bin/evil.dll", "bin/climb.dll", "lib", "chain.exe"})
        EXPECT_FALSE(program.Exists(name)) << name;
    UpdaterParams().SetResData(DefaultResourceList());
}
