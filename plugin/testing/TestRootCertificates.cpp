/*
 * Keeps a process-wide list of extra PEM roots that tests add and clear under a mutex, and hands
 * them to the add-on through ExtraTrustedCertificates. Each call copies the list under the lock
 * and then appends, last, the file named by the environment variable when it is set and non-empty.
 * The result is the roots joined, each followed by a newline.
 */
#include "testing/TestRootCertificates.hpp"

#include "network/ExtraTrust.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace zvtest {
namespace {

std::mutex rootsMutex;
std::vector<std::string> roots;

std::vector<std::string> CurrentRoots() {
    std::vector<std::string> current;
    {
        std::lock_guard lock(rootsMutex);
        // Only the copy is made under the lock, so reading the file below never holds it.
        current = roots;
    }
    if (const char* path = std::getenv(testRootCertificatesVariable); path != nullptr && *path != '\0') {
        std::ifstream file(path, std::ios::binary);
        // A path that cannot be opened yields an empty entry, which adds just a newline to the
        // result.
        current.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return current;
}

} // namespace

void AddTestRootCertificate(std::string pem) {
    std::lock_guard lock(rootsMutex);
    roots.push_back(std::move(pem));
}

void ClearTestRootCertificates() {
    std::lock_guard lock(rootsMutex);
    roots.clear();
}

} // namespace zvtest

// Replaces the add-on's definition, which gives nothing.
std::string ExtraTrustedCertificates() {
    std::string pem;
    for (const std::string& root : zvtest::CurrentRoots()) {
        pem += root;
        // Keeps one certificate's END line apart from the next BEGIN line when a PEM lacks a final
        // newline.
        pem += '\n';
    }
    return pem;
}
