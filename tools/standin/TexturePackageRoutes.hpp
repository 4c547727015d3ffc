#pragma once

#include "standin/ServiceRouter.hpp"
#include "standin/TextureCatalogue.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace standin {

// The path below which the service hands out texture packages; the TextureId follows it.
inline constexpr const char* texturePackagePath = "/api/textures/update/";

// Ways the package service can be told to fail, so that a client's handling of a failing download can be
// tried as its users meet it. Each applies to every package request (of a texture the catalogue holds)
// until another is chosen.
enum class PackageMisbehaviour {
    None,
    NotFound,          // 404, as for a texture that is gone
    ServerError,       // 500
    Redirect,          // 302 to the same target on the maker's website
    CloseMidBody,      // the head and half the package, then the connection drops
    Drip,              // the package dripped: pieceBytes every pieceInterval
    HugeContentLength, // a Content-Length of hugeBytes, then the package, then the connection drops
    HugeBody,          // the package followed by zero bytes up to hugeBytes, without a Content-Length
    PlainHttp,         // every connection answered in plain HTTP, without TLS (whatever it asks for)
};

struct PackageConduct {
    PackageMisbehaviour misbehaviour = PackageMisbehaviour::None;
    std::size_t pieceBytes = 1;
    std::chrono::milliseconds pieceInterval{std::chrono::seconds(20)};
    std::uint64_t hugeBytes = std::uint64_t{2} << 30; // 2 GiB
};

// A conduct of that kind with its pieces and sizes, as tests choose them.
inline PackageConduct Conduct(PackageMisbehaviour misbehaviour, std::size_t pieceBytes = 1, int intervalMs = 0,
                              std::uint64_t hugeBytes = 0) {
    PackageConduct conduct;
    conduct.misbehaviour = misbehaviour;
    conduct.pieceBytes = pieceBytes;
    conduct.pieceInterval = std::chrono::milliseconds(intervalMs);
    conduct.hugeBytes = hugeBytes;
    return conduct;
}

// The conduct in force, set on any thread and read on the server's.
class PackageConductSwitch {
public:
    void Set(PackageConduct conduct);
    PackageConduct Get() const;

private:
    mutable std::mutex mutex_;
    PackageConduct conduct_;
};

// GET texturePackagePath + TextureId, with any query: 200 with the texture's package as application/zip,
// 404 for an id that is no GUID or that the catalogue does not hold. The id is read in either letter case.
// A texture that is found is answered as the switch's conduct says.
void AddTexturePackageRoutes(ServiceRouter& router, std::shared_ptr<const TextureCatalogue> catalogue,
                             std::shared_ptr<const PackageConductSwitch> conduct =
                                 std::make_shared<const PackageConductSwitch>());

// The plain HTTP answer of PackageMisbehaviour::PlainHttp.
inline constexpr const char* plainHttpAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\nplain\n";

} // namespace standin
