#include "network/ExtraTrust.hpp"

__attribute__((weak)) void AddExtraTrust(boost::asio::ssl::context&, boost::system::error_code& ec) {
    ec = {};
}
