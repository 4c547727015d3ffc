/*
 * Finds the named text in the generated map and returns a reference into it. The map is a
 * namespace-scope const, so the reference does not dangle. An unknown name throws, quoting the
 * name.
 */
#include "standin/FixtureMetadata.hpp"

#include <stdexcept>

namespace standin {

const std::string& FixtureMetadata(const std::string& name) {
    const auto found = detail::fixtureMetadataFiles.find(name);
    if (found == detail::fixtureMetadataFiles.end())
        throw std::out_of_range("no fixture metadata named \"" + name + "\"");
    return found->second;
}

} // namespace standin
