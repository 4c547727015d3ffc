#pragma once

#include "GSRoot/UniString.hpp"

#include <optional>
#include <string>

// One render parameter of a material. T is int, double, GS::UniString (text) or GdlVector.
template <typename T> class GdlParameter {
public:
    GdlParameter(const GS::UniString& name, const T& value) : value(value), name(name) {}
    GdlParameter(const GS::UniString& name, int index, const T& value)
        : index(index), value(value), name(name) {}

    void SetValue(const T& newValue) { value = newValue; }

    // The name as the script writes it: `name`, and "_" with the index when there is one.
    GS::UniString GetWrittenName() const {
        return index.has_value() ? name + "_" + GS::UniString(std::to_string(*index)) : name;
    }

    // A suffix of the written name; entries that share it belong to the same shader or layer.
    std::optional<int> index;
    // An entry without a value is not written.
    std::optional<T> value;
    GS::UniString name;
    // Only text entries read it: true writes the value between backticks instead of double quotes.
    bool backticks = false;
};
