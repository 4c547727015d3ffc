#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

// What a model read from a JSON text costs in memory, taken from the model types themselves, so that the
// reader's estimate (see MaxDocumentCost) grows with every model that grows.
namespace zorvane::json {

// What the heap takes for one allocation of so many bytes: the C library's allocator (glibc's malloc on
// 64-bit) puts a header of 8 bytes before each block, rounds the block up to 16 bytes and hands out no block
// of less than 32. An allocator that keeps its bookkeeping apart (the sanitizers') takes no more than that.
constexpr std::size_t HeapBlockBytes(std::size_t bytes) {
    constexpr std::size_t header = 8;
    constexpr std::size_t alignment = 16;
    constexpr std::size_t smallest = 32;
    return std::max(smallest, (bytes + header + alignment - 1) / alignment * alignment);
}

// The heap that a model holds as it is made, before anything is read into it, counted in whole blocks (see
// HeapBlockBytes): nothing for models of optional values, texts and arrays that start empty. A model that
// starts with more (a default text, an array with room) says how much here; the models' tests measure every
// model against it.
template <typename Model> struct DefaultHeapBytes : std::integral_constant<std::size_t, 0> {};

// One model: its own bytes as a block of the heap, and the heap it starts with. A model made alone is such a
// block; the models of an array share its one block, header and rounding, which takes no more than a block
// per model. (An array large enough to be mapped in pages of its own is rounded up to a page instead.)
template <typename Model>
inline constexpr std::size_t ModelBytes = HeapBlockBytes(sizeof(Model)) + DefaultHeapBytes<Model>::value;

template <typename... Models> struct ElementModels;

// A model that holds arrays of models names them, as `using ArrayElements = ElementModels<...>;`: the item
// type of each of its arrays and of those of its nested models. A model without arrays names nothing.
template <typename Model, typename = void> struct ArrayElementsOf {
    using type = ElementModels<>;
};
template <typename Model> struct ArrayElementsOf<Model, std::void_t<typename Model::ArrayElements>> {
    using type = typename Model::ArrayElements;
};

// The most that one element of any array of a document of this model may become: the largest model that its
// arrays, and theirs in turn, make.
template <typename Model>
inline constexpr std::size_t ElementCost = ArrayElementsOf<Model>::type::LargestBytes;

template <typename... Models> struct ElementModels {
    static constexpr std::size_t LargestBytes =
        std::max({std::size_t{0}, std::max(ModelBytes<Models>, ElementCost<Models>)...});
};

// A text whose root is an array of these models: each root element is one, and their arrays' elements are
// those the model names.
template <typename Model>
inline constexpr std::size_t RootArrayElementCost = ElementModels<Model>::LargestBytes;

} // namespace zorvane::json
