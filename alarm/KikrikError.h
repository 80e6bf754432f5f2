#pragma once

#include <QString>

#include <exception>

// Errors that escape a handler and end up in the standard error box. The class name is
// shown by the start-up failure box, so each kind reports its own.
class KikrikError : public std::exception
{
public:
    explicit KikrikError(QString message) : m_message(std::move(message)) {}

    const QString &message() const noexcept { return m_message; }
    virtual const char *className() const noexcept { return "KikrikError"; }
    const char *what() const noexcept override { return "KikrikError"; }

private:
    QString m_message;
};

// A text that cannot be read as a time of day.
class ConvertError : public KikrikError
{
public:
    using KikrikError::KikrikError;
    const char *className() const noexcept override { return "ConvertError"; }
};

// A settings write that the system refused.
class IniFileError : public KikrikError
{
public:
    using KikrikError::KikrikError;
    const char *className() const noexcept override { return "IniFileError"; }
};
