/*
 * Implements the buffered file body. append gathers incoming pieces in pending_ up to bufferSize
 * and hands each full buffer to write_through. flush writes the remainder, and the destructor
 * flushes whatever is left. open reserves the buffer only after the file has opened. write_through
 * repeats writes until the file has taken every byte.
 */
#include "network/BufferedFileBody.hpp"

#include <cstring>

namespace beast = boost::beast;

BufferedFileBody::value_type::~value_type() {
    if (!file_.is_open())
        return;
    beast::error_code ignored;
    flush(ignored);
}

void BufferedFileBody::value_type::open(const char* path, beast::file_mode mode, beast::error_code& ec) {
    file_.open(path, mode, ec);
    if (ec)
        return;
    // Clearing drops any bytes left from an earlier file, so they cannot end up in this one.
    pending_.clear();
    pending_.reserve(bufferSize);
}

void BufferedFileBody::value_type::append(const char* bytes, std::size_t count, beast::error_code& ec) {
    ec = {};
    // A piece as large as the buffer gains nothing from a copy.
    if (pending_.empty() && count >= bufferSize)
        return write_through(bytes, count, ec);
    while (count > 0) {
        // For example, with 200 KiB pending and a 100 KiB piece, 56 KiB fill the buffer and are
        // flushed, and the other 44 KiB start a fresh buffer.
        const std::size_t room = bufferSize - pending_.size();
        const std::size_t taken = count < room ? count : room;
        pending_.insert(pending_.end(), bytes, bytes + taken);
        bytes += taken;
        count -= taken;
        if (pending_.size() == bufferSize) {
            flush(ec);
            if (ec)
                return;
        }
    }
}

void BufferedFileBody::value_type::flush(beast::error_code& ec) {
    ec = {};
    if (pending_.empty())
        return;
    write_through(pending_.data(), pending_.size(), ec);
    pending_.clear();
}

void BufferedFileBody::value_type::write_through(const char* bytes, std::size_t count,
                                                 beast::error_code& ec) {
    while (count > 0) {
        const std::size_t written = file_.write(bytes, count, ec);
        if (ec)
            return;
        // A write that reports no error but takes no bytes would loop forever, so it is turned
        // into an I/O error.
        if (written == 0) {
            ec = beast::errc::make_error_code(beast::errc::io_error);
            return;
        }
        bytes += written;
        count -= written;
    }
}
