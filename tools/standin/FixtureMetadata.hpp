#pragma once

#include <map>
#include <string>

// The metadata documents of the fixture textures, as literal JSON text from tools/standin/fixtures: the
// stand-in serves them byte for byte and reads them without the add-on's models.
namespace standin {

// The document of the fixture file named (without ".json"); throws std::out_of_range for an unknown name.
const std::string& FixtureMetadata(const std::string& name);

namespace detail {
// File name without ".json" -> the file's text; generated at configure time.
extern const std::map<std::string, std::string> fixtureMetadataFiles;
} // namespace detail

} // namespace standin
