// Which transport failures count as a lost connection: the ones after which
// the server could not hear a logout either.
#include "server/transport/ConnectionLost.h"

#include "common/NError.h"
#include "platform/ComTypes.h"
#include "server/transport/AnswerLimit.h"
#include "server/transport/HTTPLib_Curl.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <functional>
#include <stdexcept>

namespace {

struct LostCase {
    const char *Label;
    std::function<void()> Raise;
    bool Lost;
};

void PrintTo(const LostCase &c, std::ostream *os)
{
    *os << c.Label;
}

} // namespace

class ConnectionLostTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(ConnectionLostTest, TellsAnAnswerFromALostConnection)
{
    try {
        GetParam().Raise();
        FAIL() << "nothing raised";
    } catch (const std::exception &e) {
        EXPECT_EQ(IsConnectionLost(e), GetParam().Lost);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectionLostTest,
    ::testing::Values(
        LostCase{"HttpStalled", [] { throw EfxHttpError("No data from the server for 3 seconds", CURLE_OPERATION_TIMEDOUT, 0); }, true},
        LostCase{"HttpCutHalfway", [] { throw EfxHttpError("transfer closed", CURLE_PARTIAL_FILE, 0); }, true},
        LostCase{"NoConnectionENError", [] { throw ENError("Нет соединения с сервером приложений.", E_ABORT); }, true},
        LostCase{"CorbaServerUnavailable", [] { throw EOleSysError("Нет связи с объектом сервера", RPC_S_SERVER_UNAVAILABLE); }, true},
        LostCase{"CorbaCallFailed", [] { throw EOleSysError("Ошибка вызова объекта сервера", RPC_S_CALL_FAILED); }, true},
        LostCase{"CorbaServerFault", [] { throw EOleSysError("Сбой на сервере", E_FAIL); }, false},
        LostCase{"ServerErrorENError", [] { throw ENError("Сбой на сервере", -1); }, false},
        LostCase{"StatusNot200", [] { throw Exception("Internal Server Error"); }, false},
        LostCase{"AnswerTooLarge", [] { throw EAnswerTooLarge("job_process", 100); }, false},
        LostCase{"StandardError", [] { throw std::runtime_error("bad_alloc"); }, false}),
    [](const auto &info) { return std::string(info.param.Label); });
