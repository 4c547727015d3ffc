// bench-post: sends COUNT JSON POSTs to URL one after the other from this one process, through the add-on's
// JSON POST client exactly as its service calls go out (each its own connection), so that scripts/bench can
// set the whole process beside one curl with as many requests. Trusts the test authority named by
// ZV_TEST_ROOT_CERTIFICATES. Exit code 0 when every POST was answered 201, 1 otherwise, 2 for a wrong
// command line.
//
// usage: bench-post URL COUNT BODY
#include "models/ServiceModels.hpp"
#include "network/RestClient.hpp"

#include "InputOutput/URI.hpp"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: bench-post URL COUNT BODY\n";
        return 2;
    }
    int count = 0;
    try {
        count = std::stoi(argv[2]);
    } catch (const std::exception&) {
        count = 0;
    }
    if (count < 1) {
        std::cerr << "bench-post: COUNT must be a number above 0\n";
        return 2;
    }
    try {
        const IO::URI::URI address(GS::UniString(argv[1], GS::CC_UTF8));
        const GS::UniString body(argv[3], GS::CC_UTF8);
        RestClient client;
        client.headers.Add("Authorization", "Basic YmVuY2g6YmVuY2gtYmVuY2gtYmU=");
        for (int i = 0; i < count; ++i) {
            const auto result = client.Post<veltrano::models::ProjectResponse>(address, body);
            if (result.status != 201) {
                std::cerr << "bench-post: POST " << i + 1 << " answered " << result.status << "\n";
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "bench-post: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
