/*
 * Supplies the weak default, which adds no certificates beyond the built-in roots.
 */
#include "network/ExtraTrust.hpp"

__attribute__((weak)) std::string ExtraTrustedCertificates() {
    return {};
}
