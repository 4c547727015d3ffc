/*
 * Plain records in which classification systems and items, property groups, definitions and
 * property values travel between the add-on and the host, together with the few type codes the
 * add-on uses.
 */
#pragma once

#include "HostInterface/APIGuid.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/UniString.hpp"

struct HostDate {
    Int16 year = 0;
    Int16 month = 0;
    Int16 day = 0;
};

struct HostClassificationSystem {
    API_Guid guid{};
    GS::UniString name;
    GS::UniString description;
    GS::UniString source;
    GS::UniString editionVersion;
    HostDate editionDate;
};

struct HostClassificationItem {
    API_Guid guid{};
    GS::UniString id;
    GS::UniString name;
    GS::UniString description;
};

// Property group types.
constexpr Int32 HostPropertyGroupType_Custom = 2;

struct HostPropertyGroup {
    Int32 groupType = 0;
    API_Guid guid{};
    GS::UniString name;
    GS::UniString description;
};

// Variant types.
constexpr Int32 HostVariantType_Text = 3;

struct HostVariant {
    Int32 type = 0;
    GS::UniString text;
};

// Property definition values.
constexpr Int32 HostPropertyDefinitionType_Custom = 2;
constexpr Int32 HostPropertyCollection_Single = 1;
constexpr Int32 HostPropertyValueType_Text = 3;
constexpr Int32 HostPropertyMeasure_Default = 1;

// The type fields take the constants above. A custom single text property with the default measure
// has definitionType 2, collectionType 1, valueType 3 and measureType 1.
struct HostPropertyDefinition {
    Int32 definitionType = 0;
    API_Guid guid{};
    API_Guid groupGuid{};
    GS::UniString name;
    GS::UniString description;
    Int32 collectionType = 0;
    Int32 valueType = 0;
    Int32 measureType = 0;
    HostVariant defaultValue;
    GS::Array<API_Guid> availability; // the classification items whose elements carry the property
    GS::Array<HostVariant> enumerationValues;
    bool isFinal = false;
};

// A definition paired with one value of it.
struct HostProperty {
    HostPropertyDefinition definition;
    HostVariant value;
    bool isDefault = false;
};
