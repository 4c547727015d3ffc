/*
 * Fixed-width integer aliases and the host's error codes: NoError is zero and each failure code
 * below it is negative.
 */
#pragma once

#include <cstddef>
#include <cstdint>

using GSErrCode = std::int32_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using USize = std::uint32_t;

constexpr GSErrCode NoError = 0;
// Generic failure codes of the host libraries.
constexpr GSErrCode Error = -1;
constexpr GSErrCode APIERR_GENERAL = -7003;
constexpr GSErrCode APIERR_MEMFULL = -108;
