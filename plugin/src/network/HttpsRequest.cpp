#include "network/HttpsRequest.hpp"

#include "network/TlsClientContext.hpp"
#include "network/messageSession.hpp"
#include "network/streamedResponseSession.hpp"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <utility>

namespace http = boost::beast::http;

HttpsRequest::HttpsRequest(std::string host, std::string target, std::string port, std::int32_t version)
    : host_(std::move(host)), target_(std::move(target)), port_(std::move(port)), version_(version) {}

void HttpsRequest::AddHeader(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
}

// Each call has its own event loop and session; calls share the TLS context (with the root store and the
// sessions kept per host), whose own lock guards what changes in it. The session goes before the event
// loop.
HttpsPostResult HttpsRequest::Post(std::string body) const {
    boost::asio::io_context ioContext;
    auto session = std::make_shared<messageSession>(ioContext, SharedTlsClientContext());
    session->run(host_.c_str(), port_.c_str(), target_.c_str(), version_, http::verb::post, body.data(),
                 body.size(), headers_);
    ioContext.run();
    HttpsPostResult result = session->get_result();
    session.reset();
    return result;
}

HttpsDownloadResult HttpsRequest::Download(std::string destinationPath, DownloadText text,
                                           DownloadLimits limits) const {
    boost::asio::io_context ioContext;
    auto session = std::make_shared<streamedResponseSession>(ioContext, SharedTlsClientContext());
    session->run(host_.c_str(), port_.c_str(), target_.c_str(), version_, http::verb::get, "", 0, headers_,
                 destinationPath.c_str(), text == DownloadText::ReadBack, limits);
    ioContext.run();
    HttpsDownloadResult result = session->get_result();
    session.reset();
    return result;
}
