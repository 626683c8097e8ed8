#pragma once
// A TCP port on 127.0.0.1 on which nothing listens at the moment of the call:
// a connection to it is refused, and a program started by a test (a proxy)
// can be told to listen there. Raises std::runtime_error when no port can be
// bound.
int FreeLoopbackPort();
