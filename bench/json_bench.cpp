// What a JSON array element costs once it is read into a model, against what it takes in the JSON text.
// A million elements are read as 244 arrays of 4,096 (each within what one text may cost in memory) and
// held together; the heap in use before and after gives the bytes per element.
#include "models/MetaFile.hpp"
#include "json/JsonFunctions.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

constexpr int arrays = 244;
constexpr int elementsPerArray = 4096;

// Bytes the heap holds for the program, small blocks and mapped ones alike.
double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

std::string ArrayText(const std::string& element) {
    std::string text = "[";
    text.reserve(static_cast<std::size_t>(elementsPerArray) * (element.size() + 1) + 2);
    for (int i = 0; i < elementsPerArray; ++i) {
        if (i > 0)
            text += ',';
        text += element;
    }
    text += ']';
    return text;
}

template <typename T> void ReadElements(benchmark::State& state, const std::string& element) {
    const std::string text = ArrayText(element);
    double bytesPerElement = 0;
    for (auto _ : state) {
        std::vector<GS::Array<T>> results;
        results.reserve(arrays);
        const double before = HeapInUse();
        for (int i = 0; i < arrays; ++i)
            results.push_back(zorvane::json::ParseArray<T>(text));
        bytesPerElement = (HeapInUse() - before) / (static_cast<double>(arrays) * elementsPerArray);
        benchmark::DoNotOptimize(results);
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
    }
    state.counters["bytes_per_element"] = bytesPerElement;
    state.counters["json_bytes_per_element"] = static_cast<double>(element.size() + 1);
}

const std::string fullFile = R"({"MimeType":"image/jpeg","Type":"albedo texture","Filename":"albedo.jpg",)"
                             R"("ResolutionX":2048,"ResolutionY":1024,"Width":0.88,"Height":0.496})";
const std::string fullArticle =
    R"({"CollectionId":12,"ArticleCode":"VLT-4711","ColorName":"Rood genuanceerd","FormatName":"WF 210x50x100",)"
    R"("ProductUrl":"https://www.veltrano.example/producten/VLT-4711",)"
    R"("TechnicalDocUrl":"https://www.veltrano.example/documenten/VLT-4711.pdf","Quantity":1.0})";

void EmptyFiles(benchmark::State& state) {
    ReadElements<veltrano::models::File>(state, "{}");
}
void FullFiles(benchmark::State& state) {
    ReadElements<veltrano::models::File>(state, fullFile);
}
void EmptyArticles(benchmark::State& state) {
    ReadElements<veltrano::models::Article>(state, "{}");
}
void FullArticles(benchmark::State& state) {
    ReadElements<veltrano::models::Article>(state, fullArticle);
}

BENCHMARK(EmptyFiles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FullFiles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyArticles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FullArticles)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
