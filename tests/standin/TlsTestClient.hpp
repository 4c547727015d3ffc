#pragma once

#include <boost/system/error_code.hpp>

#include <chrono>
#include <string>
#include <vector>

// A TLS client that sends exactly the bytes a test gives it, for requests that a well-behaved HTTP client
// would never make.
namespace standintest {

struct TlsExchange {
    boost::system::error_code handshake; // set when the handshake failed; nothing was sent then
    std::string received;                // everything the server sent until it closed
};

// Connects to 127.0.0.1:port, verifies the server's certificate against caPem and for hostName, sends the
// pieces one after the other with the pause between them, and reads until the server closes. Gives up
// after ten seconds.
TlsExchange ExchangeOverTls(unsigned short port, const std::string& caPem,
                            const std::vector<std::string>& pieces, const std::string& hostName = "localhost",
                            std::chrono::milliseconds pause = std::chrono::milliseconds(0));

// Connects over plain TCP, sends bytes, and reads until the server closes or `wait` has passed. Gives
// what was read and whether the server closed within that time.
struct PlainExchange {
    std::string received;
    bool closedByServer = false;
};
PlainExchange ExchangeOverTcp(unsigned short port, const std::string& bytes, std::chrono::milliseconds wait);

} // namespace standintest
