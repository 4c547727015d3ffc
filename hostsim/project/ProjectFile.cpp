/*
 * Saves and loads a project as plain text: a header line, then one line per record starting with
 * its kind, written as data blocks, the information texts, storeys, zones and walls. Texts and
 * bytes go through Hex so that spaces and line breaks in them cannot split a record, and numbers
 * carry enough digits to read back exactly. Loading parses each line on its own and hands the
 * record to its store through the same Put and Add calls the rest of the program uses; any
 * malformed field throws std::runtime_error.
 */
#include "hostsim/project/ProjectFile.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hostsim {

namespace {

constexpr const char* fileHeader = "hostsim-project 1";

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "x"; // never empty, so that an empty text still makes a word
    for (unsigned char c : bytes) {
        // Each byte gives two lower-case digits after the mark: the bytes "AB" become "x4142".
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string Unhex(const std::string& text) {
    // A valid text is the mark plus an even number of digits, so its length is odd; "x" alone
    // gives an empty string.
    if (text.empty() || text[0] != 'x' || text.size() % 2 != 1)
        throw std::runtime_error("project file: bad text field");
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::runtime_error("project file: bad text field");
    };
    std::string bytes;
    for (std::size_t i = 1; i < text.size(); i += 2)
        bytes += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
    return bytes;
}

std::string Number(double value) {
    char text[40];
    // 17 significant digits are enough for any double to read back as the same value, so geometry
    // is unchanged by a save and load.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string GuidText(const API_Guid& guid) {
    return APIGuid2GSGuid(guid).ToUniString().ToUtf8();
}

API_Guid ReadGuid(std::istream& in) {
    std::string text;
    in >> text;
    GS::Guid guid;
    if (!GS::Guid::TryParse(GS::UniString(text.c_str(), GS::CC_UTF8), guid))
        throw std::runtime_error("project file: bad GUID");
    return GSGuid2APIGuid(guid);
}

template <typename T> T Read(std::istream& in) {
    T value{};
    // A field the stream cannot parse, including one missing at the end of its line, throws
    // instead of leaving a default in place.
    if (!(in >> value))
        throw std::runtime_error("project file: bad number");
    return value;
}

std::string ReadText(std::istream& in) {
    return Unhex(Read<std::string>(in));
}

PlanPoint ReadPoint(std::istream& in) {
    // x is read before y, the order SaveProjectFile writes them in.
    const double x = Read<double>(in);
    return PlanPoint{x, Read<double>(in)};
}

} // namespace

void SaveProjectFile(const std::filesystem::path& file, const ProjectFileContents& contents) {
    std::ostringstream out;
    out << fileHeader << "\n";
    for (const auto& [name, block] : contents.blocks->Blocks()) {
        out << "block " << Hex(name) << " " << block.version << " " << block.platformMarker << " "
            << (block.data ? "data " + Hex(*block.data) : std::string("nodata")) << "\n";
    }
    const ProjectInfoTexts& texts = contents.information->texts;
    out << "info " << Hex(texts.projectName) << " " << Hex(texts.street) << " " << Hex(texts.city) << " "
        << Hex(texts.country) << "\n";
    for (const auto& storey : contents.storeys->All())
        out << "storey " << storey.index << " " << storey.number << " " << Number(storey.level) << " "
            << Hex(storey.name) << "\n";
    for (const auto& zone : contents.elements->Zones()) {
        out << "zone " << GuidText(zone.guid) << " " << zone.storey << " " << Number(zone.height) << " "
            << zone.outline.size();
        for (const auto& point : zone.outline)
            out << " " << Number(point.x) << " " << Number(point.y);
        out << "\n";
    }
    for (const auto& wall : contents.elements->Walls())
        out << "wall " << GuidText(wall.guid) << " " << wall.storey << " " << Number(wall.start.x) << " "
            << Number(wall.start.y) << " " << Number(wall.end.x) << " " << Number(wall.end.y) << " "
            << Number(wall.height) << " " << wall.buildingMaterialIndex << " " << wall.compositeIndex << "\n";

    // The file is opened, and so truncated, only after the whole text has been built.
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << out.str();
    stream.close();
    // Checked after close, so that a failure in writing out the buffered text is reported too.
    if (!stream)
        throw std::runtime_error("cannot write the project file " + file.string());
}

void LoadProjectFile(const std::filesystem::path& file, const ProjectFileContents& contents) {
    std::ifstream stream(file, std::ios::binary);
    std::string line;
    // The first line must match the header exactly; an empty or foreign file is refused before
    // anything is loaded.
    if (!stream || !std::getline(stream, line) || line != fileHeader)
        throw std::runtime_error("not a project file: " + file.string());
    while (std::getline(stream, line)) {
        // Each line is parsed from its own stream, so a record cannot read fields from the next
        // line; records may come in any order.
        std::istringstream in(line);
        const std::string kind = Read<std::string>(in);
        if (kind == "block") {
            const std::string name = ReadText(in);
            StoredBlock block;
            block.version = Read<Int32>(in);
            block.platformMarker = Read<UInt16>(in);
            if (Read<std::string>(in) == "data")
                block.data = ReadText(in);
            contents.blocks->Put(name, std::move(block));
        } else if (kind == "info") {
            ProjectInfoTexts& texts = contents.information->texts;
            texts.projectName = ReadText(in);
            texts.street = ReadText(in);
            texts.city = ReadText(in);
            texts.country = ReadText(in);
        } else if (kind == "storey") {
            StoreyDefinition storey;
            storey.index = Read<Int16>(in);
            storey.number = Read<Int16>(in);
            storey.level = Read<double>(in);
            storey.name = ReadText(in);
            contents.storeys->Put(std::move(storey));
        } else if (kind == "zone") {
            ZoneElement zone;
            // A GUID read from the file is set, so AddZone keeps it and NextGuid later passes over
            // it.
            zone.guid = ReadGuid(in);
            zone.storey = Read<Int16>(in);
            zone.height = Read<double>(in);
            // The point count comes first, telling the loop how many coordinate pairs follow on
            // the line.
            const auto count = Read<std::size_t>(in);
            for (std::size_t i = 0; i < count; ++i)
                zone.outline.push_back(ReadPoint(in));
            contents.elements->AddZone(std::move(zone));
        } else if (kind == "wall") {
            WallElement wall;
            wall.guid = ReadGuid(in);
            wall.storey = Read<Int16>(in);
            wall.start = ReadPoint(in);
            wall.end = ReadPoint(in);
            wall.height = Read<double>(in);
            wall.buildingMaterialIndex = Read<Int32>(in);
            wall.compositeIndex = Read<Int32>(in);
            contents.elements->AddWall(wall);
        } else {
            throw std::runtime_error("project file: unknown record " + kind);
        }
    }
}

} // namespace hostsim
