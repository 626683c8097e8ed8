/*
 * Answers a client that wants to bring its files level with the server's root folder. A client
 * parameter document is built from a template file and values set in memory; the resource list in
 * it gives the masks that decide which files are compared. The comparison yields copy and delete
 * entries, and the files to copy are then fetched chunk by chunk, with no state kept between
 * chunks. Handlers share one service object, whose mutex guards the set values, the CRC cache and
 * its counter. That mutex is not recursive, so code holding it must not call another method that
 * takes it.
 */
#include "tools/refserver/RefUpdateHandlers.h"

#include "common/Conversions.h"
#include "common/NXMLUtils.h"
#include "params/UpdaterParams.h"
#include "platform/FileSystem.h"
#include "tools/refserver/RefDocuments.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace fs = platform::FileSystem;

namespace refserver {

const QString TRefUpdateService::DescriptionFileName = QStringLiteral(".clientupdate.xml");

namespace {

const QString Provider = QStringLiteral("CLIENTUPDATE");

// Key is the name as the client knows it and serves for comparing and sorting; Native is the path
// used to read the file.
struct TServerFile {
    QString Key; // relative, "\" between parts
    QString Native;
    qint64 Size = 0;
    qint64 MTime = 0;
};

// Keys of the sets and hashes below go through this, so that "Bin\A.dll" and "bin\a.DLL" count as
// one file. A lookup with an unfolded name would miss.
QString fold(const QString &name)
{
    return name.toCaseFolded();
}

// Client names arrive with a leading "\", while server keys have none; both must have the same
// form before they are compared or joined to the root. Repeated separators go too: "\\a" becomes
// "a".
QString withoutLeadingSeparator(QString name)
{
    while (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

// Relative, no drive, no part made of dots alone: joined to the root it
// stays inside.
bool insideRoot(const QString &name)
{
    // The colon rules out drive letters, which would otherwise replace the root instead of
    // extending it.
    if (name.isEmpty() || name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'))
        || name.contains(QLatin1Char(':')))
        return false;
    for (const QString &part : name.split(QRegularExpression(QStringLiteral("[\\\\/]")))) {
        // Spaces are counted in with the dots, so "..", "..." and ". ." are refused. A single "."
        // and a name such as "a..b" pass, the first for having one dot, the second for its
        // letters.
        if (!part.isEmpty() && part.count(QLatin1Char('.')) >= 2
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); }))
            return false;
    }
    return true;
}

QString nativeIn(const QString &root, const QString &relative)
{
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return fs::NativePath(root + QLatin1Char('/') + path);
}

QString joinKey(const QString &dir, const QString &name)
{
    return dir.isEmpty() ? name : dir + QLatin1Char('\\') + name;
}

// The same walk as the client's inventory, so both sides list the same files
// for a mask: at every level the matching files, and below it the matching
// folders while a further part is left.
void scanLevel(const QString &root, const QString &dir, int index, const QStringList &parts,
               QList<TServerFile> &files, QSet<QString> &seen)
{
    const QString folder = dir.isEmpty() ? root : nativeIn(root, dir);
    const QList<platform::TFindEntry> entries = fs::FindFiles(folder, parts[index]);
    // For the mask "lib\*.dll", level 0 looks for "lib" in the root and descends into the folder
    // of that name; level 1 lists "*.dll" there. At the last part nothing is left to match, so
    // folders are not entered.
    if (index + 1 < parts.size()) {
        for (const platform::TFindEntry &entry : entries)
            if (entry.IsDirectory)
                scanLevel(root, joinKey(dir, entry.Name), index + 1, parts, files, seen);
    }
    for (const platform::TFindEntry &entry : entries) {
        if (entry.IsDirectory)
            continue;
        const QString key = joinKey(dir, entry.Name);
        // The template is left out only at the top level; a file of the same name in a subfolder
        // is listed like any other.
        if (dir.isEmpty() && entry.Name.compare(TRefUpdateService::DescriptionFileName, Qt::CaseInsensitive) == 0)
            continue;
        // Masks may overlap: "*.dll" and "a*.dll" both find "a.dll". The set is shared by all
        // masks of one run, so the file is listed once.
        if (seen.contains(fold(key)))
            continue;
        seen.insert(fold(key));
        files.append({key, folder + QLatin1Char('/') + entry.Name, entry.Size,
                      entry.LastWriteTime.toMSecsSinceEpoch()});
    }
}

QList<TServerFile> serverFiles(const QString &root, const QStringList &masks)
{
    QList<TServerFile> files;
    QSet<QString> seen;
    for (const QString &mask : masks) {
        // An empty mask would still split into one empty part and start a scan, so it is passed
        // over.
        if (mask.isEmpty())
            continue;
        scanLevel(root, QString(), 0, NormalizePath(mask).split(QLatin1Char('\\')), files, seen);
    }
    // Sorting makes the order of the answer independent of the order of the masks and of the
    // folder listing.
    std::sort(files.begin(), files.end(), [](const TServerFile &a, const TServerFile &b) {
        return a.Key.compare(b.Key, Qt::CaseInsensitive) < 0;
    });
    return files;
}

// Returns a null element when nothing matches. Asking a null element for its children gives null
// again, so callers can chain lookups and simply loop zero times.
QDomElement firstChildNamed(const QDomElement &parent, const QString &name)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName().compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return QDomElement();
}

// The file masks of the named resources in a RESOURCELIST text.
QStringList resourceMasks(const QString &description, const QStringList &names)
{
    const TXMLRoot root = ParseElement(description);
    QStringList masks;
    // The list is nested: an outer RESOURCE holds the RESOURCE elements that carry a NAME, and
    // each of those has an ITEM holding the entries with a PATH.
    const QDomElement container = firstChildNamed(root, QStringLiteral("RESOURCE"));
    for (QDomElement resource = container.firstChildElement(); !resource.isNull();
         resource = resource.nextSiblingElement()) {
        if (resource.tagName() != QLatin1String("RESOURCE")
            || !names.contains(resource.attribute(QStringLiteral("NAME")), Qt::CaseInsensitive))
            continue;
        const QDomElement items = firstChildNamed(resource, QStringLiteral("ITEM"));
        for (QDomElement item = items.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            const QString path = item.attribute(QStringLiteral("PATH"));
            // Resources can share a path; keeping it once, whatever its case, saves scanning the
            // same folders again.
            if (!path.isEmpty() && !masks.contains(path, Qt::CaseInsensitive))
                masks << path;
        }
    }
    return masks;
}

TXMLRoot answer()
{
    return NewRoot(Provider);
}

} // namespace

void TRefUpdateService::SetDescriptionAttribute(const QString &name, const QString &value)
{
    std::lock_guard lock(FLock);
    // A known name is changed in place, so it keeps its position; the names are compared with
    // case, as XML attribute names are.
    for (auto &attr : FAttributes) {
        if (attr.first == name) {
            attr.second = value;
            return;
        }
    }
    FAttributes.append({name, value});
}

void TRefUpdateService::SetUpdaterParams(const QString &text)
{
    std::lock_guard lock(FLock);
    FUpdaterParams = text;
}

void TRefUpdateService::ClearDescription()
{
    std::lock_guard lock(FLock);
    FAttributes.clear();
    FUpdaterParams.clear();
}

int TRefUpdateService::CrcComputations() const
{
    std::lock_guard lock(FLock);
    return FCrcComputations;
}

// A cached value counts only if both size and time match. Each path has one entry, so a changed
// file overwrites its old value and does not add another.
quint32 TRefUpdateService::FileCrc(const QString &nativePath, qint64 size, qint64 mtimeMs)
{
    {
        std::lock_guard lock(FLock);
        const auto it = FCrcCache.constFind(nativePath);
        if (it != FCrcCache.constEnd() && it->Size == size && it->MTime == mtimeMs)
            return it->Crc;
    }
    // The file is read without the lock, so a large one does not hold up other requests. Two
    // threads that miss on the same file may therefore both read it, and both reads are counted.
    const quint32 crc = FileCRC32(nativePath);
    std::lock_guard lock(FLock);
    FCrcCache.insert(nativePath, {size, mtimeMs, crc});
    ++FCrcComputations;
    return crc;
}

// Builds the answer in layers, later ones winning: the template's attributes and children, then
// the attributes set in memory, then the updater text.
TXMLRoot TRefUpdateService::descriptionAnswer(TRefProtocol &server)
{
    TXMLRoot root = answer();
    QFile file(nativeIn(server.RootFolder(), DescriptionFileName));
    // A template that cannot be opened is no error, as the file is optional; one that opens but
    // does not parse throws, with the parser's message.
    if (file.open(QIODevice::ReadOnly)) {
        QString error;
        const TXMLRoot source = ParseElement(QString::fromUtf8(file.readAll()), &error);
        if (source.isNull())
            throw std::runtime_error(("bad " + DescriptionFileName + ": " + error).toStdString());
        const QDomNamedNodeMap attrs = source.attributes();
        for (int i = 0; i < attrs.count(); ++i)
            root.setAttribute(attrs.item(i).toAttr().name(), attrs.item(i).toAttr().value());
        // The nodes belong to the template's document, so they are copied deeply into the answer's
        // document before being appended.
        for (QDomNode child = source.firstChild(); !child.isNull(); child = child.nextSibling())
            root.appendChild(root.ownerDocument().importNode(child, true));
    }
    std::lock_guard lock(FLock);
    for (const auto &[name, value] : FAttributes)
        root.setAttribute(name, value);
    if (!FUpdaterParams.isEmpty()) {
        // Takes out the template's element first, so the text set in memory replaces it and does
        // not stand beside it.
        const QDomElement old = root.firstChildElement(QStringLiteral("client_updater_params"));
        if (!old.isNull())
            root.removeChild(old);
        AppendCDATAElement(root, QStringLiteral("client_updater_params"), FUpdaterParams);
    }
    return root;
}

// Reads the merged answer, not the template alone, so a list set through SetDescriptionAttribute
// also steers CompareFiles. Client and server thus work from the same masks.
QString TRefUpdateService::resourceDescription(TRefProtocol &server)
{
    const QString description = descriptionAnswer(server).attribute(QStringLiteral("client_resource_description"));
    return description.isEmpty() ? DefaultResourceList() : description;
}

TRefReply TRefUpdateService::GetResourceDescription(TRefProtocol &server, const TRefRequest &)
{
    return TRefReply::Of(descriptionAnswer(server));
}

TRefReply TRefUpdateService::CompareFiles(TRefProtocol &server, const TRefRequest &request)
{
    struct TClientFile {
        QString Name;
        qint64 Size = -1;
        QString Crc;
    };
    QList<TClientFile> described;
    QHash<QString, qsizetype> byName;
    const QDomElement container = request.Doc.firstChildElement(QStringLiteral("FILE"));
    for (QDomElement file = container.firstChildElement(QStringLiteral("FILE")); !file.isNull();
         file = file.nextSiblingElement(QStringLiteral("FILE"))) {
        TClientFile entry;
        entry.Name = withoutLeadingSeparator(file.attribute(QStringLiteral("NAME")));
        entry.Size = file.attribute(QStringLiteral("SIZE")).toLongLong();
        entry.Crc = file.attribute(QStringLiteral("CRC"));
        // If a name is described twice, the later index overwrites the earlier, and the comparison
        // uses the last description.
        byName.insert(fold(entry.Name), described.size());
        described.append(entry);
    }
    QStringList names;
    const QDomElement resources = request.Doc.firstChildElement(QStringLiteral("RESOURCE"));
    for (QDomElement r = resources.firstChildElement(QStringLiteral("RESOURCE")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("RESOURCE")))
        names << r.attribute(QStringLiteral("NAME"));

    const QString root = server.RootFolder();
    // Without named resources there are no masks and no server files, so every described file is
    // answered with "delete".
    const QList<TServerFile> files = serverFiles(root, resourceMasks(resourceDescription(server), names));
    TXMLRoot result = answer();
    QDomDocument doc = result.ownerDocument();
    QSet<QString> onServer;
    for (const TServerFile &file : files) {
        onServer.insert(fold(file.Key));
        // The CRC is needed even for a file the client lacks, because the copy entry carries it.
        const QString crc = QString::number(FileCrc(file.Native, file.Size, file.MTime));
        const auto it = byName.constFind(fold(file.Key));
        // The CRC is compared as decimal text, so another notation of the same number counts as a
        // difference and leads to a copy.
        if (it != byName.constEnd() && described[*it].Size == file.Size && described[*it].Crc == crc)
            continue;
        QDomElement change = doc.createElement(QStringLiteral("FILE"));
        change.setAttribute(QStringLiteral("action"), QStringLiteral("copy"));
        change.setAttribute(QStringLiteral("NAME"), QLatin1Char('\\') + file.Key);
        change.setAttribute(QStringLiteral("CRC"), crc);
        result.appendChild(change);
    }
    // "Lacking on the server" means not found by the requested resources' masks: a described file
    // outside them is deleted even if it exists in the root.
    for (const TClientFile &entry : described) {
        if (onServer.contains(fold(entry.Name)))
            continue;
        onServer.insert(fold(entry.Name)); // a name described twice is deleted once
        QDomElement change = doc.createElement(QStringLiteral("FILE"));
        change.setAttribute(QStringLiteral("action"), QStringLiteral("delete"));
        change.setAttribute(QStringLiteral("NAME"), QLatin1Char('\\') + entry.Name);
        result.appendChild(change);
    }
    return TRefReply::Of(result);
}

TRefReply TRefUpdateService::GetFile(TRefProtocol &server, const TRefRequest &request)
{
    const QString name = withoutLeadingSeparator(request.Attr(QStringLiteral("file_name")));
    // The check must come before the name is joined to the root, and after the leading separators
    // are gone, since it refuses names that begin with one.
    if (!insideRoot(name))
        return TRefReply::Error(-1, QStringLiteral("Недопустимое имя файла: ") + request.Attr(QStringLiteral("file_name")));
    bool okSize = false, okOffset = false;
    const qint64 maxSize = request.Attr(QStringLiteral("max_size")).toLongLong(&okSize);
    const qint64 offset = request.Attr(QStringLiteral("offset")).trimmed().toLongLong(&okOffset);
    // A missing or non-numeric value fails the conversion and is refused here; without that, it
    // would read as 0.
    if (!okSize || maxSize <= 0 || !okOffset || offset < 0)
        return TRefReply::Error(-1, QStringLiteral("Неверные параметры запроса файла: max_size \"%1\", offset \"%2\"")
                                        .arg(request.Attr(QStringLiteral("max_size")), request.Attr(QStringLiteral("offset"))));
    QFile file(nativeIn(server.RootFolder(), name));
    // isFile() turns away folders as well as missing names.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return TRefReply::Error(-1, QStringLiteral("Файл не найден: ") + request.Attr(QStringLiteral("file_name")));
    const qint64 size = file.size();
    QByteArray chunk;
    // An offset at or past the end is allowed and gives an empty chunk marked finished, which is
    // also how an empty file is answered.
    if (offset < size) {
        if (!file.seek(offset))
            return TRefReply::Error(-1, QStringLiteral("Ошибка чтения файла: ") + name);
        // With a file of 10 bytes and max_size 4, offsets 0, 4 and 8 give 4, 4 and 2 bytes; only
        // the last has 8 + 2 >= 10 and is marked finished.
        chunk = file.read(std::min(maxSize, size - offset));
        if (chunk.isNull() && file.error() != QFile::NoError)
            return TRefReply::Error(-1, QStringLiteral("Ошибка чтения файла: ") + name);
    }
    TXMLRoot result = answer();
    result.setAttribute(QStringLiteral("part_size"), QString::number(chunk.size()));
    result.setAttribute(QStringLiteral("finished"), offset + chunk.size() >= size ? QStringLiteral("1") : QStringLiteral("0"));
    result.setAttribute(QStringLiteral("time"), FormatIsoDateTime(QDateTimeToDateTime(QFileInfo(file).lastModified())));
    QDomElement data = result.ownerDocument().createElement(QStringLiteral("FILE"));
    // Base64 is plain ASCII, so arbitrary file bytes can travel as XML text. part_size counts the
    // bytes before encoding.
    data.appendChild(result.ownerDocument().createTextNode(QString::fromLatin1(chunk.toBase64())));
    result.appendChild(data);
    return TRefReply::Of(result);
}

std::shared_ptr<TRefUpdateService> RegisterUpdateHandlers(TRefProtocol &server)
{
    // Each handler holds a share of the service, so it lives on with them even if the caller drops
    // the returned pointer.
    auto service = std::make_shared<TRefUpdateService>();
    server.AddHandler(Provider, QStringLiteral("get_resource_description"),
                      [service](TRefProtocol &s, const TRefRequest &r) { return service->GetResourceDescription(s, r); });
    server.AddHandler(Provider, QStringLiteral("compare_files"),
                      [service](TRefProtocol &s, const TRefRequest &r) { return service->CompareFiles(s, r); });
    server.AddHandler(Provider, QStringLiteral("get_file"),
                      [service](TRefProtocol &s, const TRefRequest &r) { return service->GetFile(s, r); });
    return service;
}

} // namespace refserver
