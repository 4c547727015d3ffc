#include "Resources.hpp"

namespace {

class ModuleRegistration {
public:
    ModuleRegistration() : handle_(RSRegisterModule(resources::CompiledResourceTable())) {}
    ~ModuleRegistration() { RSUnregisterModule(handle_); }
    ModuleRegistration(const ModuleRegistration&) = delete;
    ModuleRegistration& operator=(const ModuleRegistration&) = delete;

    GSResModule Handle() const { return handle_; }

private:
    GSResModule handle_;
};

ModuleRegistration& Registration() {
    static ModuleRegistration registration;
    return registration;
}

// Registers at load rather than at the first read: the host looks the resources up (RSFindModule) before
// the add-on has run any code of its own.
[[maybe_unused]] const GSResModule registeredAtLoad = Registration().Handle();

} // namespace

GSResModule HostResourceModule() { return Registration().Handle(); }
