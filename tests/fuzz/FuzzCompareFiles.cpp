// The answer to "compare_files" as the engine handles it: the response text
// through the server-error check and the response reader, the change list
// taken from it, and each change's NAME turned into a program file name. A
// name the server sends must never lead outside the program folder: it is
// either refused with the program's error or yields a path inside.
#include "FuzzEnvironment.h"
#include "FuzzInput.h"

#include "params/UpdaterParams.h"
#include "platform/FileSystem.h"
#include "server/NServerEnvelope.h"
#include "server/NServerResponse.h"
#include "server/NServerResult.h"
#include "updater/engine/UpdateFromServer.h"

#include <QRegularExpression>

namespace {

const TUpdateFromServer &engine()
{
    static const TUpdateFromServer instance = [] {
        const QString folder = FuzzScratchFolder() + QStringLiteral("/program/");
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init(); // the engine reads its resource description
        return TUpdateFromServer(platform::FileSystem::WindowsPath(folder));
    }();
    return instance;
}

// How deep below the folder a relative Windows path ends; negative when it
// climbs out. Windows drops trailing dots and blanks of each part, so a part
// of dots and blanks alone with two dots or more is counted as "..".
int windowsDepth(const QString &relative)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    int depth = 0;
    for (const QString &part : relative.split(separators)) {
        QString trimmed = part;
        while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char('.') || trimmed.back() == QLatin1Char(' ')))
            trimmed.chop(1);
        if (!trimmed.isEmpty())
            ++depth;
        else if (part.count(QLatin1Char('.')) >= 2)
            --depth;
        if (depth < 0)
            return depth;
    }
    return depth;
}

void checkName(const QString &name)
{
    const QString folder = engine().ExePath();
    QString path;
    try {
        path = engine().ProgramFileName(name);
    } catch (const Exception &) {
        return;
    }
    // Doubled separators inside a path count as one, so "folder\\x" is
    // still folder\x; what matters is that no part climbs out.
    FUZZ_CHECK(path.startsWith(folder));
    FUZZ_CHECK(windowsDepth(path.mid(folder.size())) >= 0);
    // And as this system sees it, after the file system's mapping.
    const QString nativeFolder = QDir::cleanPath(platform::FileSystem::NativePath(folder));
    const QString nativePath = QDir::cleanPath(platform::FileSystem::NativePath(path));
    FUZZ_CHECK(nativePath == nativeFolder || nativePath.startsWith(nativeFolder + QLatin1Char('/')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    engine();
    TFuzzInput input(data, size);
    const QString text = input.RestText();

    TXMLRoot response;
    try {
        if (const INServerErrorPtr error = ServerErrorFromText(text))
            error->RaiseException();
        ReadResponse(text, response);
    } catch (const Exception &) {
        return 0;
    }
    const QList<QDomElement> changes = TUpdateFromServer::ChangedFiles(response);
    // Every FILE below the root, in document order, as the DOM lists them.
    const QDomNodeList all = response.elementsByTagName(QStringLiteral("FILE"));
    FUZZ_CHECK(changes.size() == all.size());
    for (qsizetype i = 0; i < changes.size(); ++i)
        FUZZ_CHECK(changes[i] == all.at(int(i)).toElement());

    for (const QDomElement &change : changes)
        checkName(change.attribute(QStringLiteral("NAME")));
    return 0;
}
