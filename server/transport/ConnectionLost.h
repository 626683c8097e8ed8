#pragma once
// Whether a transport's failure says that the connection to the server is
// gone: the request never got its answer because the server could not be
// reached, the connection was reset or cut, or it went silent past the
// Timeout setting (the HTTP back-end's own errors, the lost-connection
// ENError, the CORBA library's "no connection" results). An answer the
// server did give (a status other than 200, an answer refused for its size,
// an error document), a settings error or the program's own abort are not.
//
// The session uses it to spare a link that went silent the logout it could
// not carry: the run would wait a second Timeout for it.
#include <exception>

bool IsConnectionLost(const std::exception &E);
