# Turns the root store file (one "# <name>" line, one PEM certificate and an empty line per certificate; the
# last certificate ends right after its END line) into a C++ source holding one constant string per
# certificate, in file order. Run as: cmake -DINPUT=<pem> -DOUTPUT=<cpp> -DEXPECTED_COUNT=<n> -P <this file>
cmake_minimum_required(VERSION 3.25)

foreach(var INPUT OUTPUT EXPECTED_COUNT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "EmbedRootCertificates: ${var} is not set")
    endif()
endforeach()

file(READ "${INPUT}" text)
string(FIND "${text}" "\r" carriageReturn)
if(NOT carriageReturn EQUAL -1)
    message(FATAL_ERROR "EmbedRootCertificates: ${INPUT} must use line feeds only")
endif()

set(beginLine "-----BEGIN CERTIFICATE-----")
set(endLine "-----END CERTIFICATE-----")
string(LENGTH "${endLine}" endLength)
set(delimiter ")zvpem\"")

set(definitions "")
set(names "")
set(count 0)
set(rest "${text}")
while(NOT rest STREQUAL "")
    math(EXPR number "${count} + 1")
    string(FIND "${rest}" "${endLine}" endAt)
    if(endAt EQUAL -1)
        message(FATAL_ERROR "EmbedRootCertificates: block ${number} has no END line")
    endif()
    math(EXPR blockLength "${endAt} + ${endLength}")
    string(SUBSTRING "${rest}" 0 ${blockLength} block)
    string(SUBSTRING "${rest}" ${blockLength} -1 rest)

    # Every block but the last is followed by an empty line, which belongs to it.
    string(SUBSTRING "${rest}" 0 2 separator)
    if(separator STREQUAL "\n\n")
        string(APPEND block "\n\n")
        string(SUBSTRING "${rest}" 2 -1 rest)
    elseif(NOT rest STREQUAL "")
        message(FATAL_ERROR "EmbedRootCertificates: block ${number} is not followed by an empty line")
    endif()

    if(NOT block MATCHES "^# [^\n]+\n${beginLine}\n[A-Za-z0-9+/=\n]+\n${endLine}(\n\n)?$")
        message(FATAL_ERROR "EmbedRootCertificates: block ${number} is not a name line and one PEM certificate")
    endif()
    string(FIND "${block}" "${delimiter}" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "EmbedRootCertificates: block ${number} contains the literal delimiter")
    endif()

    string(APPEND definitions "constexpr std::string_view block${number}{R\"zvpem(${block})zvpem\"};\n")
    string(APPEND names "    block${number},\n")
    set(count ${number})
endwhile()

if(NOT count EQUAL EXPECTED_COUNT)
    message(FATAL_ERROR "EmbedRootCertificates: ${INPUT} holds ${count} certificates, expected ${EXPECTED_COUNT}")
endif()

set(source "// Generated from resources/root-certificates.pem at build time; edit that file, not this one.\n")
string(APPEND source "#include \"network/RootCertificateBlocks.hpp\"\n\nnamespace {\n\n")
string(APPEND source "${definitions}")
string(APPEND source "\n} // namespace\n\n")
string(APPEND source "const std::array<std::string_view, rootCertificateBlockCount> rootCertificateBlocks{\n")
string(APPEND source "${names}};\n")

file(WRITE "${OUTPUT}" "${source}")
