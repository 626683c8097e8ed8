#pragma once
// The pooled HTTP back-end. It keeps a pool of connections, each one curl
// handle whose connection stays alive between requests. A request takes the
// free connection nearest the end of the pool, or adds a new one; the pool is
// locked only while that choice is made, so several threads send at once,
// each on its own connection. Connections live as long as the back-end.
#include "server/transport/HTTPClient.h"

IfxHttpLibPtr CreateIndyHttpLib();
