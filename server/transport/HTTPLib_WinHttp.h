#pragma once
// The unpooled HTTP back-end: a fresh curl handle, and so a fresh
// connection, for every request; nothing is kept between calls. Failures
// carry their curl code at the end of the message ("Error code: N").
#include "server/transport/HTTPClient.h"

IfxHttpLibPtr CreateWinHttpLib();
