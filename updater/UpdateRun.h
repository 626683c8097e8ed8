#pragma once
#include <QString>

// One complete update with the engine that the configured update kind calls
// for. After a failure it reports the error; under /UPDATEMODE it restarts
// the client and returns false, otherwise it raises the error again. True
// when the update went through. Once the abort request of a shutdown signal
// is made (platform/AbortRequest.h) it raises at once (EAbort, or the error
// it stopped), reporting nothing and starting no client.
bool RunUpdate(bool AInteractive);

class Exception;
// The text the user is shown for an error: the user message of an ENError,
// the message of any other exception.
QString ErrorText(const Exception &error);
