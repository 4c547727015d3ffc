// How the upkeep of a project grows with the project: the surface check (the first pass that gives every
// brand surface its building material), the texture check with every texture "Valid" and with one in ten
// "Removed", and the project-data share, each at N textures on M = 10 N building materials for N = 100 and
// N = 1,000. The work grows tenfold from the first size to the second; the last lines print each step's
// time at both sizes and their ratio, which stays near 10 while the cost grows with the project.
//
// The texture check and the share post to the stand-in services on 127.0.0.1:443 (as root, in a network
// namespace of its own: `unshare -n sh -c 'ip link set lo up && exec
// build/bench/bench/upkeep_scaling_bench'`).
#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"

#include "standin/StandinService.hpp"
#include "testing/TestRootCertificates.hpp"

#include "upkeep/BuildingMaterialService.hpp"
#include "upkeep/ClassificationService.hpp"
#include "upkeep/ProjectInfoService.hpp"
#include "upkeep/UpdateService.hpp"

#include "HostInterface/FourCharCode.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using veltrano::services::BuildingMaterialService;
using veltrano::services::ClassificationService;
using veltrano::services::ProjectInfoService;
using veltrano::services::UpdateService;

// The unique id of the host's built-in part 183 with a null revision: the parent of every texture part.
constexpr const char* TextureParent =
    "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";
constexpr int MaterialsPerTexture = 10;

constexpr const char* Settings =
    R"({"language":"nl-BE","languages":[{"code":"nl-BE",)"
    R"("updatesUrl":"https://localhost/api/textures/validate","projectDataUrl":"https://localhost/api/projectdata"}]})";

std::string TextureId(int texture) {
    char text[40];
    std::snprintf(text, sizeof text, "5B7F3C9A-1D2E-4F60-8A9B-%012X", texture);
    return text;
}

// A texture's metadata as the import stores it: one article of four technical values.
std::string Metadata(const std::string& id) {
    return R"({"TextureId":")" + id +
           R"(","ProductType":"Gevelsteen","ValidUntil":"2030-12-31T00:00:00Z","ArticleMix":[{"TechnicalInfo":[)"
           R"({"Id":"KODE13","Value":"0,58","Label":"Warmtegeleiding"},{"Id":"KODE11","Value":"1750","Label":"Massa"},)"
           R"({"Id":"KODE02","Value":"F2","Label":"Vorstbestandheid"},{"Id":"KODE05","Value":"8,5","Label":"Wateropname"}]}]})";
}

// One simulated host for the whole run, with the stand-in services its settings send the requests to.
struct Environment {
    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host{scratch.Path()};
    std::unique_ptr<standin::StandinService> services;

    Environment() {
        // The simulated host logs every call for tests; a real host keeps no such log, and one that grows
        // with the run would weigh on every step measured after it.
        host.KeepCallLog(false);
        const auto folder = host.SpecialLocationRoot(9) / "Veltrano" / "Archicad";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settingsv11.json", std::ios::binary) << Settings;
        standin::StandinSettings settings;
        settings.port = 443;
        services = std::make_unique<standin::StandinService>(settings, [](const std::string&) {});
        zvtest::AddTestRootCertificate(services->CaCertificatePem());
    }
};

Environment& Shared() {
    static Environment environment;
    return environment;
}

// A new project of N texture parts and 10 N surfaces, surface i showing texture i mod N; one wall per
// surface, a zone and a storey for the share. Its building materials are made by the surface check.
void MakeProject(int textures) {
    hostsim::SimulatedProject& project = Shared().host.NewProject("bench");
    for (int t = 0; t < textures; ++t) {
        const std::string id = TextureId(t);
        hostsim::StoredPart part;
        part.typeId = 4;
        part.documentName = GS::UniString(("Gevelsteen_" + id).c_str());
        part.ownUnId = "{" + id + "}-{" + id + "}";
        part.parentUnId = TextureParent;
        part.sections.push_back(hostsim::StoredSection{FourCharCode("CTXT"),
                                                       "Library Part written by veltrano texture generator"});
        part.sections.push_back(hostsim::StoredSection{FourCharCode("VLT1"), Metadata(id)});
        project.Parts().Seed(part);
    }
    const auto images = project.Library().Root() / "veltrano" / "rawimages";
    for (int s = 0; s < textures * MaterialsPerTexture; ++s)
        project.Attributes().AddSurface("Gevel " + std::to_string(s),
                                        images / (TextureId(s % textures) + "_albedo.jpg"));
    project.Storeys().Put(hostsim::StoreyDefinition{0, 1, 3.0, ""});
    project.Elements().AddZone(hostsim::ZoneElement{{}, 1, {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2.5});
    ClassificationService::ResetInstance();
    BuildingMaterialService::ResetSurfaceCount();
}

// The walls of the building materials the surface check made, one each.
void AddWalls() {
    hostsim::SimulatedProject& project = Shared().host.Project();
    for (const auto* material : project.Attributes().OfType(HostAttributeType_BuildingMaterial))
        project.Elements().AddWall(hostsim::WallElement{{}, 1, {0, 0}, {5, 0}, 3, material->index, 0});
}

// The number of textures of the open project once its building materials, walls and consent are there.
int checkedProject = 0;

// The project of the size with its building materials, made once and kept for the steps that follow.
void EnsureCheckedProject(int textures) {
    if (checkedProject == textures)
        return;
    MakeProject(textures);
    BuildingMaterialService::getInstance()->CheckSurfaces();
    AddWalls();
    ProjectInfoService::GetInstance()->SetConsent(true);
    checkedProject = textures;
}

void SurfaceCheck(benchmark::State& state) {
    const int textures = static_cast<int>(state.range(0));
    checkedProject = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MakeProject(textures);
        const auto service = BuildingMaterialService::getInstance();
        state.ResumeTiming();
        service->CheckSurfaces();
    }
    state.counters["materials"] = static_cast<double>(
        Shared().host.Project().Attributes().OfType(HostAttributeType_BuildingMaterial).size());
}

// The texture check, with each texture's state as the service answers it; every round the valid ones come
// with a later date, so that each round renews them all, as the first check after a service update does.
void TextureCheck(benchmark::State& state, int removedEvery) {
    const int textures = static_cast<int>(state.range(0));
    EnsureCheckedProject(textures);
    int round = 0;
    std::size_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        char date[32];
        std::snprintf(date, sizeof date, "2041-%02d-%02dT00:00:00Z", 1 + round / 28 % 12, 1 + round % 28);
        for (int t = 0; t < textures; ++t)
            Shared().services->Validation().SetState(
                TextureId(t), removedEvery > 0 && t % removedEvery == 0
                                  ? standin::ValidationService::TextureState{"Removed", std::nullopt}
                                  : standin::ValidationService::TextureState{"Valid", std::string(date)});
        state.ResumeTiming();
        const auto result = UpdateService::getInstance()->ValidateTextures();
        removed = result ? result->GetSize() : 0;
    }
    state.counters["withdrawn materials"] = static_cast<double>(removed);
}

void TextureCheckAllValid(benchmark::State& state) {
    TextureCheck(state, 0);
}

void TextureCheckTenthRemoved(benchmark::State& state) {
    TextureCheck(state, 10);
}

void Share(benchmark::State& state) {
    EnsureCheckedProject(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectInfoService::GetInstance()->ShareProjectData("OnSave"));
}

// Every step at 100 and 1,000 textures, the median of three repetitions of at least a second each.
void AtEachSize(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(100)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(SurfaceCheck)->Apply(AtEachSize);
BENCHMARK(TextureCheckAllValid)->Apply(AtEachSize);
BENCHMARK(TextureCheckTenthRemoved)->Apply(AtEachSize);
BENCHMARK(Share)->Apply(AtEachSize);

// Keeps each step's time per iteration (the median of three repetitions of at least a second each), to print
// the ratios after the usual table: the real time, which the user waits, and the CPU time of the thread that
// runs the step (the add-on and the simulated host; the stand-in's threads not counted), which a busy
// machine disturbs less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The median of the repetitions, when there are repetitions.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            const double toMilliseconds = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                          benchmark::GetTimeUnitMultiplier(run.time_unit);
            times_[run.run_name.function_name][run.run_name.args] =
                Times{run.GetAdjustedRealTime() * toMilliseconds, run.GetAdjustedCPUTime() * toMilliseconds};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\n%-26s %16s %16s %7s %16s %16s %7s\n", "step", "real 100/1,000", "1,000/10,000",
                    "ratio", "CPU 100/1,000", "1,000/10,000", "ratio");
        for (const auto& [step, sizes] : times_) {
            const auto small = sizes.find("100");
            const auto large = sizes.find("1000");
            if (small == sizes.end() || large == sizes.end())
                continue;
            std::printf("%-26s %13.1f ms %13.1f ms %6.1fx %13.1f ms %13.1f ms %6.1fx\n", step.c_str(),
                        small->second.real, large->second.real, large->second.real / small->second.real,
                        small->second.cpu, large->second.cpu, large->second.cpu / small->second.cpu);
        }
    }

private:
    struct Times {
        double real = 0.0;
        double cpu = 0.0;
    };
    std::map<std::string, std::map<std::string, Times>> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    Shared().services.reset();
    zvtest::ClearTestRootCertificates();
    benchmark::Shutdown();
    return 0;
}
