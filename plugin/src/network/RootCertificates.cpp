#include "network/RootCertificates.hpp"

#include "network/ExtraTrust.hpp"
#include "network/RootCertificateBlocks.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>

#include <cstddef>

namespace ssl = boost::asio::ssl;

std::string AssembleRootStoreText() {
    std::size_t totalSize = 0;
    for (const std::string_view block : rootCertificateBlocks)
        totalSize += block.size();

    std::string text(rootCertificateBlocks.front());
    text.reserve(totalSize);
    for (std::size_t i = 1; i < rootCertificateBlocks.size(); ++i)
        text.append(rootCertificateBlocks[i]);
    return text;
}

void load_root_certificates(ssl::context& context, boost::system::error_code& ec) {
    ec = {};
    {
        // The text lives only while the context takes it in.
        const std::string text = AssembleRootStoreText();
        context.add_certificate_authority(boost::asio::buffer(text.data(), text.size()), ec);
    }
    if (ec)
        return;
    AddExtraTrust(context, ec);
    if (ec)
        return;
    context.set_verify_mode(ssl::verify_peer, ec);
}

void load_root_certificates(ssl::context& context) {
    boost::system::error_code ec;
    load_root_certificates(context, ec);
    if (ec)
        throw boost::system::system_error{ec};
}
