/*
 * Name splits a file name at its last dot. Location adds and removes path components, converting
 * text through the system code page.
 */
#include "InputOutput/Location.hpp"

namespace IO {

GS::UniString Name::GetExtension() const {
    // "plan.v2.zip" gives "zip" here and "plan.v2" from GetBase. ".profile" has its dot at 0 and
    // so has no extension.
    const USize dot = text_.FindLast(".");
    if (dot == GS::UniString::MaxUSize || dot == 0)
        return GS::UniString();
    return text_.GetSubstring(dot + 1, text_.GetLength());
}

GS::UniString Name::GetBase() const {
    const USize dot = text_.FindLast(".");
    if (dot == GS::UniString::MaxUSize || dot == 0)
        return text_;
    return text_.GetPrefix(dot);
}

Location& Location::AppendToLocal(const Name& name) {
    path_ /= std::filesystem::path(name.ToString().ToCStr(GS::CC_System));
    return *this;
}

GSErrCode Location::DeleteLastLocalName() {
    // An empty path, or one ending in a separator, has no filename and answers Error.
    if (!path_.has_filename())
        return Error;
    path_ = path_.parent_path();
    return NoError;
}

GSErrCode Location::GetLastLocalName(Name* name) const {
    if (name == nullptr || !path_.has_filename())
        return Error;
    *name = Name(GS::UniString(path_.filename().string(), GS::CC_System));
    return NoError;
}

Name Location::GetLastLocalName() const {
    Name name;
    GetLastLocalName(&name);
    return name;
}

GS::UniString Location::ToDisplayText() const { return GS::UniString(path_.string(), GS::CC_System); }

} // namespace IO
