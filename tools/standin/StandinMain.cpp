// veltrano-standin: serves the stand-in texture service on a loopback address until SIGTERM or SIGINT.
#include "standin/DemoValidation.hpp"
#include "standin/StandinOptions.hpp"
#include "standin/StandinService.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

std::mutex outputMutex;

// Every line goes out at once: whoever started the program reads it through a pipe, waiting for "ready".
void PrintLine(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = standin::ParseStandinOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "veltrano-standin: " << *error << "\n" << standin::standinUsage;
        return 2;
    }
    const standin::StandinOptions& options = std::get<standin::StandinOptions>(parsed);
    if (options.help) {
        std::cout << standin::standinUsage;
        return 0;
    }

    // The signals are taken by sigwait below; blocked before any thread starts, so that every thread
    // inherits the mask and none of them is ended by one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        standin::StandinSettings settings;
        settings.address = options.address;
        settings.port = options.port;
        settings.caFile = options.caFile;
        standin::StandinService service(settings, PrintLine);

        for (const standin::FixtureTexture& texture : service.Catalogue().Textures())
            PrintLine("texture " + texture.name + " " +
                      standin::StandinService::DownloadAddress(texture.textureId));
        // The demo's validation answers: one texture stays valid with a later date, the one the
        // texture-generator page offers first has been withdrawn, any other waits for an update.
        standin::SetDemoValidationStates(service.Validation(), service.Catalogue());
        const bool ipv6 = options.address.find(':') != std::string::npos;
        PrintLine("ready " + (ipv6 ? "[" + options.address + "]" : options.address) + ":" +
                  std::to_string(service.Port()));

        int signal = 0;
        sigwait(&stopSignals, &signal);
        PrintLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    } catch (const std::exception& error) {
        std::cerr << "veltrano-standin: " << error.what() << "\n";
        return 1;
    }
    PrintLine("stopped");
    return 0;
}
