#include "server/transport/ConnectionLost.h"

#include "common/NError.h"
#include "platform/ComTypes.h"
#include "server/transport/HTTPLib_Curl.h"

bool IsConnectionLost(const std::exception &E)
{
    if (const auto *error = dynamic_cast<const ENError *>(&E))
        return error->IsServerConnectionInvalid();
    // Raised only for an exchange that did not complete; an answer that came
    // is a response, whatever its status.
    if (dynamic_cast<const EfxHttpError *>(&E))
        return true;
    if (const auto *error = dynamic_cast<const EOleSysError *>(&E))
        return error->ErrorCode() == RPC_S_SERVER_UNAVAILABLE || error->ErrorCode() == RPC_S_CALL_FAILED;
    return false;
}
