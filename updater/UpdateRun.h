#pragma once
#include <QString>

enum class TUpdateOutcome {
    Updated,
    // Updated, but the client that is there could not be started again.
    ClientNotStarted,
    Failed,
};

// One complete update with the engine that the configured update kind calls
// for. After a failure it reports the error; under /UPDATEMODE it restarts
// the client and returns Failed, otherwise it raises the error again. Once
// the abort request of a shutdown signal is made (platform/AbortRequest.h)
// it raises at once (EAbort, or the error it stopped), reporting nothing and
// starting no client. A rollback that could not restore the folder
// (EFolderNotRestored) is raised again in every mode, and no client started.
TUpdateOutcome RunUpdate(bool AInteractive);

// The folder an update of that kind comes from: the share's, or empty for
// the server.
QString SourceFolder(int kind);

class Exception;
// The text the user is shown for an error: the user message of an ENError,
// the message of any other exception.
QString ErrorText(const Exception &error);
