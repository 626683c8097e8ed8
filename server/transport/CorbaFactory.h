#pragma once
// How the session obtains a CORBA transport. The CORBA connection lives in
// the transport library and registers itself here at start-up, so that the
// session does not depend on the ORB. Without a registered factory a CORBA
// server mode fails with a clear error.
#include "server/transport/NServerIntf.h"

#include <functional>

class TMemIniFile;

// Creates a CORBA transport from the settings (null: the program's
// connection settings).
using TCorbaConnectionFactory = std::function<INServerConnectionPtr(TMemIniFile *)>;

// Installs the factory (an empty one removes it) and returns the previous one.
TCorbaConnectionFactory SetCorbaConnectionFactory(TCorbaConnectionFactory factory);

// A new CORBA transport; raises ENError when no factory is installed or
// when the factory returns none.
INServerConnectionPtr CreateCorbaConnection(TMemIniFile *AIniFile);
