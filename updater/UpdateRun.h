#pragma once
// One complete update with the engine that the configured update kind calls
// for. After a failure it reports the error; under /UPDATEMODE it restarts
// the client and returns, otherwise it raises the error again.
void RunUpdate(bool AInteractive);
