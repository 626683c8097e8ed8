#pragma once
// The program's exception family. Every failure that the update run reports
// is one of these; the class name appears in log lines ("ENError: ...").
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString &message) : FMessage(message) {}
    ~Exception() override = default;

    const QString &Message() const { return FMessage; }
    void SetMessage(const QString &message);
    // Name of the concrete class as the log shows it.
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char *what() const noexcept override { return FUtf8.isEmpty() ? cache() : FUtf8.constData(); }

private:
    const char *cache() const noexcept;
    QString FMessage;
    mutable QByteArray FUtf8;
};

#define UPDATER_EXCEPTION(Name, Base)                                                       \
    class Name : public Base {                                                              \
    public:                                                                                 \
        using Base::Base;                                                                   \
        QString ClassName() const override { return QStringLiteral(#Name); }                \
    };

// The silent abort: unwinds a run without any message being shown.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EAbort"); }
};

UPDATER_EXCEPTION(EConvertError, Exception)
UPDATER_EXCEPTION(EAssertionFailed, Exception)
UPDATER_EXCEPTION(EArgumentException, Exception)
UPDATER_EXCEPTION(EFOpenError, Exception)
UPDATER_EXCEPTION(EInOutError, Exception)
UPDATER_EXCEPTION(ERegistryException, Exception)
UPDATER_EXCEPTION(EVariantError, Exception)

// A failure reported by the operating system, with its error code.
class EOSError : public Exception {
public:
    EOSError(const QString &message, int errorCode) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }
    QString ClassName() const override { return QStringLiteral("EOSError"); }

private:
    int FErrorCode;
};

// A COM error with its HRESULT, as raised by component object creation.
class EOleSysError : public Exception {
public:
    EOleSysError(const QString &message, int errorCode) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }
    QString ClassName() const override { return QStringLiteral("EOleSysError"); }

private:
    int FErrorCode;
};

// Raises EAssertionFailed with the message when the condition does not hold.
void Assert(bool condition, const QString &message);
