/*
 * Looks up an object's function by name in the order the functions were added.
 */
#include "JavascriptEngine/JSValues.hpp"

namespace JS {

GS::Ref<Function> Object::FindFunction(const GS::UniString& name) const {
    for (const auto& function : functions_) {
        // Empty references are skipped; with duplicate names the first one wins.
        if (function && function->GetName() == name)
            return function;
    }
    return {};
}

} // namespace JS
