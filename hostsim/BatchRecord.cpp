#include "hostsim/BatchRecord.hpp"

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryPartStore.hpp"
#include "plugin/testing/TestPausePoint.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace hostsim::batch {

namespace {

constexpr std::string_view Header = "files 2\n";
constexpr std::string_view End = "end\n";

std::string IdentityText(const FileIdentity& identity) {
    return " " + std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.size) + " " + std::to_string(identity.modifiedNs);
}

// The name as a report line shows it: bytes that are no text shown as "?".
std::string Shown(std::string_view name) {
    std::string shown;
    for (const char c : name)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return "\"" + shown + "\"";
}

// Reads a record's text piece by piece. A piece that the text ends before is "short" (the record was cut
// while it was written); a piece that is there and wrong makes the record refused.
class RecordParser {
public:
    explicit RecordParser(std::string_view text) : text_(text) {}

    bool Short() const { return short_; }
    const std::string& Refusal() const { return refusal_; }
    bool Failed() const { return short_ || !refusal_.empty(); }
    bool AtEnd() const { return at_ == text_.size(); }
    std::string_view Rest() const { return text_.substr(at_); }

    // The exact bytes next.
    bool Expect(std::string_view bytes, const char* what) {
        if (Failed())
            return false;
        const std::string_view rest = Rest();
        const std::size_t compared = std::min(rest.size(), bytes.size());
        if (rest.substr(0, compared) != bytes.substr(0, compared))
            return Refuse(what);
        if (compared < bytes.size()) {
            short_ = true;
            return false;
        }
        at_ += bytes.size();
        return true;
    }
    // Decimal digits (a sign first when `signedNumber`) up to the byte `after`, which is taken too.
    template <class Number> bool ReadNumber(Number& number, char after) {
        if (Failed())
            return false;
        const std::size_t stop = text_.find(after, at_);
        const std::string_view digits =
            text_.substr(at_, stop == std::string_view::npos ? std::string_view::npos : stop - at_);
        if (digits.size() > 21)
            return Refuse("a number is longer than any the host writes");
        if (stop == std::string_view::npos) {
            const bool plausible = digits.find_first_not_of("-0123456789") == std::string_view::npos;
            return plausible ? (short_ = true, false) : Refuse("a number holds other characters");
        }
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return Refuse("a number is not one");
        at_ = stop + 1;
        return true;
    }
    bool ReadBytes(std::size_t length, std::string& bytes) {
        if (Failed())
            return false;
        if (text_.size() - at_ < length) {
            short_ = true;
            return false;
        }
        bytes.assign(text_.substr(at_, length));
        at_ += length;
        return true;
    }
    bool ReadIdentity(FileIdentity& identity, char last) {
        return ReadNumber(identity.device, ' ') && ReadNumber(identity.inode, ' ') &&
               ReadNumber(identity.size, ' ') && ReadNumber(identity.modifiedNs, last);
    }
    bool Refuse(std::string reason) {
        if (refusal_.empty())
            refusal_ = std::move(reason);
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool short_ = false;
    std::string refusal_;
};

Reading Refused(std::string reason) {
    return Reading{Reading::Kind::Refused, {}, std::move(reason)};
}

bool Unlink(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool ExchangeRefused() {
    const char* refused = std::getenv(LibraryPartStore::RefuseExchangeVariable);
    return refused != nullptr && *refused != '\0';
}

// Puts the file kept aside back into its place, where the writer's copy stands (just looked at). Swapped in
// one step where the file system can, and only then is what came out of the place looked at again: should a
// later writer's file have taken the place in between, it goes back.
bool PutBack(int folder, const std::string& kept, const std::string& place, const FileIdentity& copy) {
    if (!ExchangeRefused()) {
        if (::renameat2(folder, kept.c_str(), folder, place.c_str(), RENAME_EXCHANGE) == 0) {
            zvtest::StopIfAskedAt("host: kept file swapped back");
            if (HoldsFile(folder, kept, copy))
                return Unlink(folder, kept);
            return ::renameat2(folder, kept.c_str(), folder, place.c_str(), RENAME_EXCHANGE) == 0 &&
                   Unlink(folder, kept);
        }
        if (!Unsupported(errno))
            return false;
    }
    return ::renameat(folder, kept.c_str(), folder, place.c_str()) == 0;
}

// Takes the writer's copy out of its place, where it stands (just looked at): moved to the copy's own
// hidden name first, where the file system can, and only then looked at again and removed; should a later
// writer's file have taken the place in between, it goes back (or goes, when a still later one stands there).
bool TakeOut(int folder, const std::string& place, const std::string& copyName, const FileIdentity& copy) {
    if (::renameat2(folder, place.c_str(), folder, copyName.c_str(), RENAME_NOREPLACE) == 0) {
        if (HoldsFile(folder, copyName, copy))
            return Unlink(folder, copyName);
        if (::renameat2(folder, copyName.c_str(), folder, place.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        return errno == EEXIST && Unlink(folder, copyName);
    }
    if (!Unsupported(errno) && errno != EEXIST)
        return false;
    return Unlink(folder, place);
}

} // namespace

std::string RecordText(const std::vector<Entry>& entries) {
    std::string text(Header);
    for (const Entry& entry : entries) {
        text +=
            std::string(entry.replaces ? "r " : "n ") + std::to_string(entry.name.size()) + " " + entry.name;
        text += IdentityText(entry.copy);
        if (entry.replaces)
            text += IdentityText(entry.kept);
        text += "\n";
    }
    return text + std::string(End);
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Reading ReadRecord(const Descriptor& record) {
    struct stat info {};
    if (::fstat(record.Get(), &info) != 0)
        return Refused(std::string("it cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return Refused("it is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > MaxRecordBytes)
        return Refused("it is larger than the record of any batch (" + std::to_string(info.st_size) +
                       " bytes)");
    std::string text(MaxRecordBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read =
            ::pread(record.Get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return Refused(std::string("it cannot be read: ") + std::strerror(errno));
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    if (got > MaxRecordBytes)
        return Refused("it is larger than the record of any batch");
    text.resize(got);

    RecordParser parser(text);
    Reading reading{Reading::Kind::Whole, {}, {}};
    if (parser.Expect(Header, "it is not in the form this host writes (an older host's record?)")) {
        while (!parser.Failed()) {
            const std::string_view rest = parser.Rest();
            if (rest.substr(0, std::min(rest.size(), End.size())) ==
                End.substr(0, std::min(rest.size(), End.size()))) {
                if (parser.Expect(End, "") && !parser.AtEnd())
                    parser.Refuse("it goes on after its end");
                break;
            }
            if (reading.entries.size() == MaxFiles) {
                parser.Refuse("it lists more files than a batch takes");
                break;
            }
            Entry entry;
            std::size_t length = 0;
            if (rest.front() != 'r' && rest.front() != 'n') {
                parser.Refuse("a line is not in the form this host writes");
                break;
            }
            entry.replaces = rest.front() == 'r';
            if (!parser.Expect(rest.substr(0, 1), "") ||
                !parser.Expect(" ", "a line is not in the form this host writes") ||
                !parser.ReadNumber(length, ' '))
                break;
            if (length == 0 || length > 255) {
                parser.Refuse("a name's length is not that of a file's name");
                break;
            }
            if (!parser.ReadBytes(length, entry.name))
                break;
            if (!IsPlainName(entry.name)) {
                parser.Refuse("it names " + Shown(entry.name) + ", which is not a file of its own folder");
                break;
            }
            if (!parser.Expect(" ", "a line is not in the form this host writes") ||
                !parser.ReadIdentity(entry.copy, entry.replaces ? ' ' : '\n') ||
                (entry.replaces && !parser.ReadIdentity(entry.kept, '\n')))
                break;
            reading.entries.push_back(std::move(entry));
        }
    }
    if (!parser.Refusal().empty())
        return Refused(parser.Refusal());
    if (parser.Short())
        return Reading{Reading::Kind::Cut, {}, {}};
    return reading;
}

bool UndoBatch(int folder, long writer, const std::vector<Entry>& entries) {
    bool undone = true;
    for (const Entry& entry : entries) {
        const std::string copyName =
            EmbeddedLibrary::HiddenName(entry.name, writer, EmbeddedLibrary::AddingSuffix);
        const std::string keptName =
            EmbeddedLibrary::HiddenName(entry.name, writer, EmbeddedLibrary::KeptSuffix);
        const bool keptHoldsKept = entry.replaces && HoldsFile(folder, keptName, entry.kept);
        const bool keptHoldsCopy = entry.replaces && HoldsFile(folder, keptName, entry.copy);
        if (HoldsFile(folder, copyName, entry.copy)) {
            // The copy never took its place: the file there (the one kept aside too) is not the writer's.
            undone = Unlink(folder, copyName) && undone;
            if (keptHoldsKept)
                undone = Unlink(folder, keptName) && undone;
        } else if (!HoldsFile(folder, entry.name, entry.copy)) {
            // The writer's file does not stand there (any more): what stands there is left as it is, and
            // what the writer kept aside for it is needed no more. After an undo cut between its swap and
            // its removal, the writer's own copy stands under the kept name.
            if (keptHoldsKept || keptHoldsCopy)
                undone = Unlink(folder, keptName) && undone;
        } else if (entry.replaces) {
            // Without the file kept aside, the file it replaced cannot be put back.
            undone = keptHoldsKept && PutBack(folder, keptName, entry.name, entry.copy) && undone;
        } else {
            undone = TakeOut(folder, entry.name, copyName, entry.copy) && undone;
        }
        zvtest::StopIfAskedAt("host: batch file undone");
    }
    ::fsync(folder);
    return undone;
}

} // namespace hostsim::batch
