#pragma once

#include <exception>
#include <string>
#include <utility>

// Failures are exceptions, matched by class ancestry: every class the
// platform raises derives from Exception, so one guard takes them all.
class Exception : public std::exception {
public:
    // Not inlined, so that the return address lies in the code that raised.
    [[gnu::noinline]] explicit Exception(std::string message)
        : m_message(std::move(message))
        , m_address(__builtin_return_address(0))
    {
    }

    const std::string& message() const { return m_message; }
    const void* address() const { return m_address; }
    const char* what() const noexcept override { return m_message.c_str(); }
    virtual const char* className() const { return "Exception"; }

private:
    std::string m_message;
    const void* m_address;
};

class EInOutError : public Exception {
public:
    EInOutError(int errorCode, std::string message)
        : Exception(std::move(message))
        , m_errorCode(errorCode)
    {
    }

    int errorCode() const { return m_errorCode; }
    const char* className() const override { return "EInOutError"; }

private:
    int m_errorCode;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
    const char* className() const override { return "EOutOfResources"; }
};

// Raised to end a handler quietly: the standard error box shows nothing.
class EAbort : public Exception {
public:
    using Exception::Exception;
    const char* className() const override { return "EAbort"; }
};

// A window definition that does not match the classes it names.
class EComponentError : public Exception {
public:
    using Exception::Exception;
    const char* className() const override { return "EComponentError"; }
};
