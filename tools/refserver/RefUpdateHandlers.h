#pragma once
// The update actions of the reference server ("CLIENTUPDATE" documents). The
// protocol's root folder is the reference copy of the client's files.
//
//   get_resource_description  the client parameters: the attributes and
//       children of the optional file ".clientupdate.xml" in the root (its
//       root element is the answer's template), then those set here
//   compare_files  the client's descriptions against the server's files of
//       the requested resources' masks (masks from the description handed
//       out, else the built-in default): "copy" (with the server's CRC32) for
//       every file whose size or CRC32 differs or that the client lacks,
//       "delete" for every described file the server lacks. Names are written
//       with a leading "\", as the client appends them after one.
//   get_file  the chunk at "offset" of at most "max_size" bytes, base64 in a
//       FILE element, with part_size, finished and the file's time
//
// CRC32 values are computed once per file and kept while its size and time
// stay the same, so a large tree is read once. Names that would leave the
// root are refused.
#include "common/XMLUtils.h"
#include "tools/refserver/RefProtocol.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>

namespace refserver {

class TRefUpdateService {
public:
    // The template file in the root; never served as a client file.
    static const QString DescriptionFileName;

    // Answer attributes, after those of the template file (a value set here
    // replaces the file's); in the order first set.
    void SetDescriptionAttribute(const QString &name, const QString &value);
    // The text of the answer's "client_updater_params" child (an XML document
    // whose root may hold an "ini" child); empty leaves the child out.
    void SetUpdaterParams(const QString &text);
    void ClearDescription();

    TRefReply GetResourceDescription(TRefProtocol &server, const TRefRequest &request);
    TRefReply CompareFiles(TRefProtocol &server, const TRefRequest &request);
    TRefReply GetFile(TRefProtocol &server, const TRefRequest &request);

    // How many files were read to compute a CRC32 so far.
    int CrcComputations() const;

    // The CRC32 of the native file, from the cache while its size and time
    // are unchanged.
    quint32 FileCrc(const QString &nativePath, qint64 size, qint64 mtimeMs);

private:
    struct TCrcEntry {
        qint64 Size = -1;
        qint64 MTime = 0;
        quint32 Crc = 0;
    };

    TXMLRoot descriptionAnswer(TRefProtocol &server);
    QString resourceDescription(TRefProtocol &server);

    mutable std::mutex FLock;
    QList<QPair<QString, QString>> FAttributes;
    QString FUpdaterParams;
    QHash<QString, TCrcEntry> FCrcCache;
    int FCrcComputations = 0;
};

// Registers the update actions on server (again: the new service answers
// from now on) and returns the service, for configuration.
std::shared_ptr<TRefUpdateService> RegisterUpdateHandlers(TRefProtocol &server);

} // namespace refserver
