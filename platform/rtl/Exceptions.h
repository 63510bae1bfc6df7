#pragma once

// The one exception hierarchy of the library. Every error that reaches a user carries a German
// message; the GUI shows Message() in its standard error display.

#include <QString>

#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(const QString &message);
    ~Exception() override;

    const QString &Message() const { return FMessage; }
    void setMessage(const QString &message);

    // UTF-8 form of the message, for logs and test output.
    const char *what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// Silent exception: aborts an operation without any message to the user.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Vorgang abgebrochen")) {}
};

class EConvertError : public Exception
{
    using Exception::Exception;
};

class EArgumentException : public Exception
{
    using Exception::Exception;
};

class EInvalidOperation : public Exception
{
    using Exception::Exception;
};

// Index errors of lists ("Listenindex überschreitet das Maximum (%d)").
class EListError : public Exception
{
    using Exception::Exception;
};

class EDatabaseError : public Exception
{
    using Exception::Exception;
};

// Errors of the SQL data-access layer; ErrorCode() is the driver's native code where it gave one.
class EUniError : public EDatabaseError
{
public:
    explicit EUniError(const QString &message, int errorCode = 0)
        : EDatabaseError(message), FErrorCode(errorCode)
    {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// Errors of the DBF engine.
class EApolloError : public EDatabaseError
{
    using EDatabaseError::EDatabaseError;
};

class EStreamError : public Exception
{
    using Exception::Exception;
};

class EReadError : public EStreamError
{
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError
{
    using EStreamError::EStreamError;
};

// File errors name the file; reason is the operating system's text (may be empty).
class EFileStreamError : public EStreamError
{
public:
    EFileStreamError(const QString &message, const QString &fileName)
        : EStreamError(message), FFileName(fileName)
    {}
    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
};

class EFOpenError : public EFileStreamError
{
public:
    explicit EFOpenError(const QString &fileName, const QString &reason = QString());
};

class EFCreateError : public EFileStreamError
{
public:
    explicit EFCreateError(const QString &fileName, const QString &reason = QString());
};

// An operating-system call failed; ErrorCode() is errno.
class EOSError : public Exception
{
public:
    explicit EOSError(const QString &message, int errorCode = 0) : Exception(message), FErrorCode(errorCode)
    {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class EThread : public Exception
{
    using Exception::Exception;
};

// The text of any exception: the German message of ours, else what() read as UTF-8.
QString messageOf(const std::exception &error);
