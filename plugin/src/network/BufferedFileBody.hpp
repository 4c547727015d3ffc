#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/file_base.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// How much of a download is read from the connection at once.
inline constexpr std::size_t downloadReadSize = 64 * 1024;

// A message body that the parser writes into a file (the platform's file handle) through a buffer of its
// own, so that the file is written in large blocks whatever pieces the connection delivers: a TLS record
// holds at most 16 KiB, and the parser hands on whatever one read brought.
struct BufferedFileBody {
    // Bytes collected before they go to the file.
    static constexpr std::size_t bufferSize = 256 * 1024;

    class value_type {
    public:
        value_type() = default;
        // What is still in the buffer goes to the file, so that after a failed transfer the file holds
        // everything that had arrived. Errors cannot be reported any more at this point.
        ~value_type();
        value_type(value_type&&) = default;
        value_type& operator=(value_type&&) = delete;
        value_type(const value_type&) = delete;
        value_type& operator=(const value_type&) = delete;

        void open(const char* path, boost::beast::file_mode mode, boost::beast::error_code& ec);
        // The open file; what is still in the buffer is not in it yet (see flush).
        boost::beast::file& file() { return file_; }

        void append(const char* bytes, std::size_t count, boost::beast::error_code& ec);
        // Writes what the buffer holds to the file.
        void flush(boost::beast::error_code& ec);

    private:
        void write_through(const char* bytes, std::size_t count, boost::beast::error_code& ec);

        boost::beast::file file_;
        std::vector<char> pending_;
    };

    // What the parser writes through.
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            ec = {};
            std::size_t taken = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer buffer = *it;
                body_.append(static_cast<const char*>(buffer.data()), buffer.size(), ec);
                if (ec)
                    return taken;
                taken += buffer.size();
            }
            return taken;
        }

        void finish(boost::beast::error_code& ec) { body_.flush(ec); }

    private:
        value_type& body_;
    };
};
