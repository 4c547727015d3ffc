/*
 * Builds an exception record, storing an empty file name for a null source and keeping only the
 * cause's message, not the cause itself.
 */
#include "GSRoot/Exceptions.hpp"

namespace GS {

GSException::GSException(const UniString& message, GSErrCode errorCode, const char* sourceFile, int sourceLine,
                         const GSException* cause)
    : message_(message), errorCode_(errorCode), sourceFile_(sourceFile != nullptr ? sourceFile : ""),
      sourceLine_(sourceLine), causeMessage_(cause != nullptr ? cause->GetMessage() : UniString()),
      whatText_(message.ToCStr(CC_UTF8)) {}

} // namespace GS
