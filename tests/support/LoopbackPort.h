#pragma once
// A TCP port on 127.0.0.1 on which nothing listens at the moment of the call:
// a connection to it is refused, and a program started by a test (a proxy)
// can be told to listen there. Raises std::runtime_error when no port can be
// bound.
int FreeLoopbackPort();

// A TCP port on 127.0.0.1 where every connection is refused for as long as
// this process runs: a socket of its own holds the port, bound and not
// listening, so that no server of a test beside it can take the port and
// answer in its place. Raises std::runtime_error when no port can be bound.
int RefusedLoopbackPort();
