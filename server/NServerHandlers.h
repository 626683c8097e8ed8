#pragma once
// The default server error handlers, registered with the handler registry
// (NServerResult.h) when it is first used:
//   code 8 (session lost)       relogin through ReloginHook, else the main form is closed
//   E_ABORT (connection lost)   "try to restore?" — Yes runs the request again
//   any other code              an ignorable error is shown in the server error
//                               dialog; "Да"/"Да для всех" repeat it with the
//                               error ignored
// The first two take the session's interactive lock, so that their questions
// never nest; without the lock they do nothing and the error is raised.
#include "server/NServerTypes.h"

#include <functional>

class TNServerDefaultHandlers {
public:
    // The one object behind the three handlers, for the program's life.
    static TNServerDefaultHandlers &Instance();

    void SessionHandler(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo);
    void ConnectionHandler(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo);
    void IgnoreHandler(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo);

    // How the program's main form is closed, bypassing its close query. The
    // program body installs it; without one a lost session only ends in the
    // silent abort that follows. Returns the previous one.
    std::function<void()> SetCloseMainForm(std::function<void()> AClose);

private:
    TNServerDefaultHandlers() = default;
    std::function<void()> FCloseMainForm;
};

// The question of the connection handler.
QString LostConnectionQuestion();
