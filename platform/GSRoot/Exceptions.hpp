/*
 * Declares the base exception, which carries a text message, an error code and the raising file
 * and line, plus one derived kind that adds only its type.
 */
#pragma once

#include "GSRoot/UniString.hpp"

#include <exception>
#include <string>

namespace GS {

// Base of the host's exception hierarchy: a message, an error code, and where it was raised.
class GSException : public std::exception {
public:
    GSException() = default;
    GSException(const UniString& message, GSErrCode errorCode = Error, const char* sourceFile = nullptr,
                int sourceLine = 0, const GSException* cause = nullptr);

    const UniString& GetMessage() const { return message_; }
    // GetID and GetErrorCode both return the same stored code.
    GSErrCode GetID() const { return errorCode_; }
    GSErrCode GetErrorCode() const { return errorCode_; }
    const char* GetSourceFile() const { return sourceFile_.c_str(); }
    int GetSourceLine() const { return sourceLine_; }
    const UniString& GetCauseMessage() const { return causeMessage_; }

    // Returns the UTF-8 bytes of the message, encoded once at construction, so the pointer stays
    // valid as long as the exception lives.
    const char* what() const noexcept override { return whatText_.c_str(); }

private:
    UniString message_;
    GSErrCode errorCode_ = Error;
    std::string sourceFile_;
    int sourceLine_ = 0;
    UniString causeMessage_;
    std::string whatText_;
};

class GeneralException : public GSException {
public:
    using GSException::GSException;
};

} // namespace GS
