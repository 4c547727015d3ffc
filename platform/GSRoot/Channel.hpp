#pragma once

#include "GSRoot/Definitions.hpp"

#include <string>

namespace GS {

// An output channel of bytes. Writes return 0 or an error code.
class OChannel {
public:
    virtual ~OChannel() = default;
    virtual GSErrCode WriteBin(const char* bytes, USize count) = 0;
    GSErrCode WriteChar(char ch) { return WriteBin(&ch, 1); }
};

// A channel that collects what is written into memory.
class MemoryOChannel : public OChannel {
public:
    GSErrCode WriteBin(const char* bytes, USize count) override {
        data_.append(bytes, count);
        return NoError;
    }
    const std::string& Data() const { return data_; }

private:
    std::string data_;
};

} // namespace GS
