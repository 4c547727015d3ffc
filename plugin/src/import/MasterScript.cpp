#include "import/MasterScript.hpp"

#include "import/GdlText.hpp"

#include <string>
#include <variant>

namespace {

GS::UniString Decimal(int value) {
    return GS::UniString(std::to_string(value));
}
GS::UniString Fixed(double value) {
    return GS::UniString(std::to_string(value));
}

GS::UniString EntryHead(const GS::UniString& writtenName) {
    return writtenName + " = ";
}
GS::UniString EntryEnd(bool last) {
    return last ? "\r\n" : ",\r\n";
}

const GS::UniString textureName = "Texture1";

} // namespace

int WriteGdlParameter(const GdlParameter<int>& parameter, GS::OChannel& channel, bool last) {
    if (!parameter.value.has_value())
        return 0;
    return WriteGdlText(EntryHead(parameter.GetWrittenName()) + Decimal(*parameter.value) + EntryEnd(last),
                        channel);
}

int WriteGdlParameter(const GdlParameter<double>& parameter, GS::OChannel& channel, bool last) {
    if (!parameter.value.has_value())
        return 0;
    return WriteGdlText(EntryHead(parameter.GetWrittenName()) + Fixed(*parameter.value) + EntryEnd(last),
                        channel);
}

int WriteGdlParameter(const GdlParameter<GS::UniString>& parameter, GS::OChannel& channel, bool last) {
    if (!parameter.value.has_value())
        return 0;
    // GDL has no escapes inside these quotes: the value goes out as a string's content.
    const GS::UniString quote = parameter.backticks ? "`" : "\"";
    return WriteGdlText(EntryHead(parameter.GetWrittenName()) + quote + GdlStringContent(*parameter.value) +
                            quote + EntryEnd(last),
                        channel);
}

int WriteGdlParameter(const GdlParameter<GdlVector>& parameter, GS::OChannel& channel, bool last) {
    if (!parameter.value.has_value())
        return 0;
    WriteGdlText(EntryHead(parameter.GetWrittenName()), channel);
    parameter.value->WriteName(channel);
    return WriteGdlText(EntryEnd(last), channel);
}

int WriteMasterScript(const MaterialDefinition& material, GS::OChannel& channel) {
    const auto write = [&channel](const GS::UniString& text) { WriteGdlText(text, channel); };
    // Names come from the package: each stands in the script as a string's content, so that no quote in
    // it ends the string and no long name makes a line longer than GDL takes.
    const auto imageName = [&material](int index) {
        return GdlStringContent(material.GetImageFile(index).value.value());
    };

    // The arrays come first: the parameter list refers to them by name.
    for (const GdlParameter<GdlVector>* vector : material.GetVectorParameters())
        vector->value.value().WriteDim(channel);

    // The texture's size and flags are fixed; the material's channel size is its own parameter.
    write("define texture \"" + textureName + "\" `" + imageName(1) +
          "`,        2.981,        3.024,  514,          0\r\n");

    write("define material\t\"" + GdlStringContent(material.materialName) + "\" 20,\r\n");
    write(Fixed(material.red.value() / 255.0) + "," + Fixed(material.green.value() / 255.0) + "," +
          Fixed(material.blue.value() / 255.0) + ",\r\n");
    write(" 0.7,  0.83,  0.08,     0,      0,     0,\r\n");
    write(" 0.992157,   0.968627,    0.94902,\r\n");
    write(" 0,          0,          0,\r\n");
    if (material.fillName.has_value())
        write("0, ind(fill, `" + GdlStringContent(*material.fillName) + "`),    -1,\r\n");
    else
        write("0, 0,    -1,\r\n");

    // The first entry continues the head's line.
    write("ind(texture, \"" + textureName + "\")\t\tADDITIONAL_DATA\t");
    const auto& parameters = material.GetParameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const bool last = i + 1 == parameters.size();
        std::visit([&](const auto& parameter) { WriteGdlParameter(parameter, channel, last); },
                   parameters[i]);
    }
    write("\r\n");

    for (const int index : MaterialDefinition::imageIndexes)
        write("file_dependence `" + imageName(index) + "`\r\n");

    channel.WriteChar('\0');
    return 0;
}
