/*
 * Keeps one process-wide factory for CORBA connections: installing swaps it for another, and
 * creating calls it, turning an empty factory or a null connection into an ENError.
 */
#include "server/transport/CorbaFactory.h"

#include "common/Log.h"
#include "common/NError.h"

namespace {

TCorbaConnectionFactory &factory()
{
    // Built on first use, so a registration made during start-up does not depend on the order in
    // which static objects are initialised.
    static TCorbaConnectionFactory instance;
    return instance;
}

[[noreturn]] void fail(const QString &message)
{
    LogAndRaise(ENError(message, QString()));
}

} // namespace

TCorbaConnectionFactory SetCorbaConnectionFactory(TCorbaConnectionFactory factoryProc)
{
    return std::exchange(factory(), std::move(factoryProc));
}

INServerConnectionPtr CreateCorbaConnection(TMemIniFile *AIniFile)
{
    if (!factory())
        fail(QStringLiteral("Соединение с сервером по CORBA недоступно: транспорт CORBA не подключён"));
    INServerConnectionPtr connection = factory()(AIniFile);
    if (!connection)
        fail(QStringLiteral("Соединение с сервером по CORBA недоступно: транспорт CORBA не создан"));
    return connection;
}
