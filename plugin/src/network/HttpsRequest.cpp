#include "network/HttpsRequest.hpp"

#include "network/RootCertificates.hpp"
#include "network/messageSession.hpp"
#include "network/streamedResponseSession.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <utility>

namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;

HttpsRequest::HttpsRequest(std::string host, std::string target, std::string port, std::int32_t version)
    : host_(std::move(host)), target_(std::move(target)), port_(std::move(port)), version_(version) {}

void HttpsRequest::AddHeader(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
}

// Each call has its own event loop, TLS context and session; the only thing calls share is the built-in
// root store, which nothing changes once it is read, so they need no locks. The session goes before the
// context and the context before the event loop.
HttpsPostResult HttpsRequest::Post(std::string body) const {
    boost::asio::io_context ioContext;
    ssl::context sslContext{ssl::context::sslv23_client};
    load_root_certificates(sslContext);

    auto session = std::make_shared<messageSession>(ioContext, sslContext);
    session->run(host_.c_str(), port_.c_str(), target_.c_str(), version_, http::verb::post, body.data(), body.size(),
                 headers_);
    ioContext.run();
    HttpsPostResult result = session->get_result();
    session.reset();
    return result;
}

HttpsDownloadResult HttpsRequest::Download(std::string destinationPath, DownloadText text,
                                           DownloadLimits limits) const {
    boost::asio::io_context ioContext;
    ssl::context sslContext{ssl::context::sslv23_client};
    load_root_certificates(sslContext);

    auto session = std::make_shared<streamedResponseSession>(ioContext, sslContext);
    session->run(host_.c_str(), port_.c_str(), target_.c_str(), version_, http::verb::get, "", 0, headers_,
                 destinationPath.c_str(), text == DownloadText::ReadBack, limits);
    ioContext.run();
    HttpsDownloadResult result = session->get_result();
    session.reset();
    return result;
}
