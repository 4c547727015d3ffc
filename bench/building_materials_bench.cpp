// What the building-material check costs in a project of 1,000 surfaces, 10 of which show an imported brand
// texture: the first pass that gives those 10 their building materials, side by side with the check that
// finds the number of surfaces unchanged, which runs on every selection change and every timer tick.
#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"

#include "upkeep/BuildingMaterialService.hpp"
#include "upkeep/ClassificationService.hpp"

#include "HostInterface/FourCharCode.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using veltrano::services::BuildingMaterialService;
using veltrano::services::ClassificationService;

constexpr const char* TextureId = "5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B";
constexpr const char* Metadata =
    R"({"TextureId":"5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B","ArticleMix":[{"TechnicalInfo":[)"
    R"({"Id":"KODE13","Value":"0,58","Label":"Warmtegeleiding"},{"Id":"KODE11","Value":"1750","Label":"Massa"},)"
    R"({"Id":"KODE02","Value":"F2","Label":"Vorstbestandheid"},{"Id":"KODE05","Value":"8,5","Label":"Wateropname"}]}]})";
constexpr int Surfaces = 1000;
constexpr int BrandEvery = 100;

// A new project in the host with the texture's part and the surfaces.
void MakeProject(hostsim::SimulatedHost& host) {
    hostsim::SimulatedProject& project = host.NewProject("bench");
    hostsim::StoredPart part;
    part.ownUnId = std::string("{") + TextureId + "}-{" + TextureId + "}";
    part.sections.push_back(hostsim::StoredSection{FourCharCode("VLT1"), Metadata});
    project.Parts().Seed(part);
    const auto library = project.Library().Root();
    for (int i = 0; i < Surfaces; ++i) {
        const auto texture = i % BrandEvery == 0 ? library / "veltrano" / "rawimages" /
                                                       (std::string(TextureId) + "_albedo.jpg")
                                                 : library / "other" / ("image" + std::to_string(i) + ".jpg");
        project.Attributes().AddSurface("Surface " + std::to_string(i), texture);
    }
    ClassificationService::ResetInstance();
}

void FirstPassOverThousandSurfaces(benchmark::State& state) {
    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host(scratch.Path());
    for (auto _ : state) {
        state.PauseTiming();
        MakeProject(host);
        BuildingMaterialService service;
        state.ResumeTiming();
        service.CheckSurfaces();
    }
    state.counters["materials"] =
        static_cast<double>(host.Project().Attributes().OfType(HostAttributeType_BuildingMaterial).size());
}
BENCHMARK(FirstPassOverThousandSurfaces)->Unit(benchmark::kMillisecond);

void UnchangedCheckOfThousandSurfaces(benchmark::State& state) {
    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host(scratch.Path());
    MakeProject(host);
    BuildingMaterialService service;
    service.CheckSurfaces();
    for (auto _ : state)
        service.CheckSurfaces();
    ClassificationService::ResetInstance();
}
BENCHMARK(UnchangedCheckOfThousandSurfaces)->Unit(benchmark::kMicrosecond);

} // namespace
