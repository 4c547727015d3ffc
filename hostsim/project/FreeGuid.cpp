/*
 * Returns the wished GUID when it is set and free, else draws random GUIDs until the predicate
 * finds one free.
 */
#include "hostsim/project/FreeGuid.hpp"

namespace hostsim {

API_Guid FreeGuid(const API_Guid& wanted, const std::function<bool(const API_Guid&)>& taken) {
    if (wanted != APINULLGuid && !taken(wanted))
        return wanted;
    API_Guid guid;
    do
        guid = GSGuid2APIGuid(GS::Guid::Generate());
    while (taken(guid));
    return guid;
}

} // namespace hostsim
