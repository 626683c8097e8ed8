/*
 * Calls remote CORBA objects and turns failures into result codes whose text is kept in Errors.
 * The setters store their values under FMutex, and those for the location and the timeout also
 * drop the resolved reference. invokeObject copies the settings and the reference under that lock,
 * then resolves, narrows and calls without holding it, so a slow server does not block the
 * setters. A newly resolved reference is kept for later calls only if the locations and the
 * timeout are still the ones copied.
 */
#include "servintf/ServiceCore.h"

#include "servintf/OrbRuntime.h"

#include <cstring>

ServIntf::Octets ToOctets(const QByteArray &bytes)
{
    ServIntf::Octets octets;
    octets.length(CORBA::ULong(bytes.size()));
    // An empty sequence may have no buffer, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!bytes.isEmpty())
        std::memcpy(octets.get_buffer(), bytes.constData(), size_t(bytes.size()));
    return octets;
}

QByteArray FromOctets(const ServIntf::Octets &octets)
{
    // The length is passed explicitly, so zero bytes inside the data survive, and the result owns
    // its own copy.
    return QByteArray(reinterpret_cast<const char *>(octets.get_buffer()), qsizetype(octets.length()));
}

namespace {

QString SystemExceptionText(const CORBA::SystemException &e)
{
    // Null when the ORB knows no name for the minor code; the number is shown then.
    const char *minor = e.NP_minorString();
    return QString::fromLatin1(e._name()) + QLatin1Char(' ')
           + (minor ? QString::fromLatin1(minor) : QString::number(e.minor()));
}

// The failures after which another location is worth a try: the request did
// not reach a server object.
bool Unreachable(const CORBA::SystemException &e)
{
    // COMM_FAILURE counts only with COMPLETED_NO. Otherwise the server may already have run the
    // call, and a retry elsewhere could run it twice.
    return CORBA::TRANSIENT::_downcast(&e) || CORBA::OBJECT_NOT_EXIST::_downcast(&e)
           || (CORBA::COMM_FAILURE::_downcast(&e) && e.completed() == CORBA::COMPLETED_NO);
}

} // namespace

QString TServiceCore::Location() const
{
    QMutexLocker lock(&FMutex);
    return FLocation;
}

// Location() returns the text as given, while calls use the split list: " a ; ;b" is tried as "a",
// then "b".
void TServiceCore::SetLocation(const QString &location)
{
    QMutexLocker lock(&FMutex);
    FLocation = location;
    FLocations.clear();
    for (const QString &part : location.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            FLocations << part.trimmed();
    // The old index could lie beyond the end of the new list, and the old reference belongs to an
    // old address.
    FCurrent = 0;
    FObject = CORBA::Object::_nil();
}

std::int32_t TServiceCore::SessionID() const
{
    QMutexLocker lock(&FMutex);
    return FSessionID;
}

void TServiceCore::SetSessionID(std::int32_t id)
{
    QMutexLocker lock(&FMutex);
    FSessionID = id;
}

bool TServiceCore::Failover() const
{
    QMutexLocker lock(&FMutex);
    return FFailover;
}

void TServiceCore::SetFailover(bool on)
{
    QMutexLocker lock(&FMutex);
    FFailover = on;
}

std::int32_t TServiceCore::CallTimeout() const
{
    QMutexLocker lock(&FMutex);
    return FCallTimeout;
}

void TServiceCore::SetCallTimeout(std::int32_t ms)
{
    QMutexLocker lock(&FMutex);
    FCallTimeout = ms;
    FObject = CORBA::Object::_nil(); // the timeout belongs to the reference
}

// The next call resolves again, starting at FCurrent. A call already running holds its own
// duplicate and is not disturbed.
void TServiceCore::Reset()
{
    QMutexLocker lock(&FMutex);
    FObject = CORBA::Object::_nil();
}

HRESULT TServiceCore::invokeObject(const TNarrow &narrow, const TCall &call)
{
    Errors.Clear();
    QStringList locations;
    int index = 0;
    bool failover = false;
    std::int32_t timeout = 0;
    CORBA::Object_var object;
    {
        QMutexLocker lock(&FMutex);
        locations = FLocations;
        index = FCurrent;
        failover = FFailover;
        timeout = FCallTimeout;
        // Own reference count: another thread may drop FObject while this call still uses the
        // object.
        object = CORBA::Object::_duplicate(FObject.in());
    }
    if (locations.isEmpty())
        return Errors.Fail(E_UNEXPECTED, QStringLiteral("Не задан адрес объекта сервера"));

    HRESULT lastResult = RPC_S_SERVER_UNAVAILABLE;
    QString lastText;
    const int attempts = failover ? int(locations.size()) : 1;
    // Starts at the location last resolved and wraps round: with three locations and index 2 the
    // order is 2, 0, 1, each tried at most once.
    for (int attempt = 0; attempt < attempts; ++attempt, index = (index + 1) % int(locations.size())) {
        // As the ORB resolves it, so that messages name the ssliop address in use.
        const QString location = TOrbRuntime::Instance().EffectiveLocation(locations.at(index));
        try {
            if (CORBA::is_nil(object)) {
                CORBA::ORB_ptr orb = TOrbRuntime::Instance().Orb();
                const QByteArray address = location.toUtf8();
                CORBA::Object_var plain = orb->string_to_object(address.constData());
                // The narrow may ask the server itself (_is_a): bounded too.
                if (timeout > 0)
                    omniORB::setClientCallTimeout(plain.in(), CORBA::ULong(timeout));
                // The _var takes over the new reference that narrow returns and releases it.
                object = narrow(plain.in());
                if (CORBA::is_nil(object))
                    return Errors.Fail(E_NOINTERFACE,
                                       QStringLiteral("Объект по адресу %1 не является объектом сервера нужного вида")
                                           .arg(location));
                // The timeout is set per reference, and narrowing may have given another one than
                // plain.
                if (timeout > 0)
                    omniORB::setClientCallTimeout(object.in(), CORBA::ULong(timeout));
                QMutexLocker lock(&FMutex);
                // Another thread may have changed the settings during the resolve; storing now
                // would bring back a reference to the old address or with the old timeout. The
                // lock ends with this block, before the call.
                if (FLocations == locations && FCallTimeout == timeout) {
                    FObject = CORBA::Object::_duplicate(object.in());
                    FCurrent = index;
                }
            }
            call(object.in());
            return S_OK;
        } catch (const ServIntf::Fault &fault) {
            return Errors.Fail(E_FAIL, QString::fromUtf8(FromOctets(fault.message)));
        } catch (const CORBA::BAD_PARAM &e) {
            return Errors.Fail(E_INVALIDARG, QStringLiteral("Неверный адрес объекта сервера \"%1\": %2")
                                                 .arg(location, SystemExceptionText(e)));
        } catch (const CORBA::TIMEOUT &e) {
            // No answer within the call's deadline: a lost connection, but
            // not retried elsewhere, since the request may have been taken.
            QMutexLocker lock(&FMutex);
            // The next call resolves anew. If another thread has just stored a fresh reference,
            // losing it costs only one more resolve.
            FObject = CORBA::Object::_nil();
            return Errors.Fail(RPC_S_SERVER_UNAVAILABLE,
                               QStringLiteral("Нет связи с объектом сервера %1: ответа нет за %2 мс (%3)")
                                   .arg(location)
                                   .arg(timeout)
                                   .arg(SystemExceptionText(e)));
        } catch (const CORBA::SystemException &e) {
            // BAD_PARAM and TIMEOUT derive from SystemException, so their handlers must stay above
            // this one. Other failures end the loop here, as the server may have begun the work.
            if (!Unreachable(e))
                return Errors.Fail(RPC_S_CALL_FAILED, QStringLiteral("Ошибка вызова объекта сервера %1: %2")
                                                          .arg(location, SystemExceptionText(e)));
            lastResult = RPC_S_SERVER_UNAVAILABLE;
            lastText = QStringLiteral("Нет связи с объектом сервера %1: %2").arg(location, SystemExceptionText(e));
            // The local nil makes the next round resolve its own location; clearing the member
            // keeps later calls from picking up the dead reference.
            object = CORBA::Object::_nil();
            QMutexLocker lock(&FMutex);
            FObject = CORBA::Object::_nil();
        } catch (const CORBA::Exception &e) {
            return Errors.Fail(E_FAIL, QStringLiteral("Ошибка вызова объекта сервера %1: %2")
                                           .arg(location, QString::fromLatin1(e._name())));
        } catch (const std::bad_alloc &) {
            return Errors.Fail(E_OUTOFMEMORY, QStringLiteral("Недостаточно памяти"));
        } catch (...) {
            return Errors.Fail(E_FAIL, QStringLiteral("Ошибка вызова объекта сервера %1").arg(location));
        }
    }
    // Reached only when each attempted location was unreachable; the text names the last one
    // tried.
    return Errors.Fail(lastResult, lastText);
}
