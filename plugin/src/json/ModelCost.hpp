#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

// What a model read from a JSON text costs in memory, taken from the model types themselves, so that the
// reader's estimate (see MaxDocumentCost) grows with every model that grows.
namespace zorvane::json {

// The heap that a model holds as it is made, before anything is read into it: nothing for models of optional
// values, texts and arrays that start empty. A model that starts with more (a default text, an array with
// room) says how much here; the models' tests measure every model against it.
template <typename Model> struct DefaultHeapBytes : std::integral_constant<std::size_t, 0> {};

// One model: its own bytes in the array that holds it, and the heap it starts with.
template <typename Model>
inline constexpr std::size_t ModelBytes = sizeof(Model) + DefaultHeapBytes<Model>::value;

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
