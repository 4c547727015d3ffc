#pragma once

#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"

#include <functional>
#include <vector>

// The host's JavaScript engine as an add-on sees it: objects with named functions that a page calls, and
// the values passed between the page and those functions.
namespace JS {

// The base of everything passed between a page and a function.
class Base {
public:
    virtual ~Base() = default;
};

// A plain value: nothing (undefined), a bool, a number or a string.
class Value : public Base {
public:
    enum Type { UNDEFINED = 0, BOOL = 2, DOUBLE = 4, STRING = 5 };

    Value() = default;
    explicit Value(bool value) : type_(BOOL), bool_(value) {}
    explicit Value(double value) : type_(DOUBLE), double_(value) {}
    explicit Value(const GS::UniString& value) : type_(STRING), string_(value) {}
    explicit Value(const char* value) = delete; // say which character code the text is in

    Type GetType() const { return type_; }
    bool GetBool() const { return bool_; }
    double GetDouble() const { return double_; }
    const GS::UniString& GetString() const { return string_; }

private:
    Type type_ = UNDEFINED;
    bool bool_ = false;
    double double_ = 0.0;
    GS::UniString string_;
};

// A named function: the callable gets the page's argument (an empty reference when the page passed
// none) and answers the value the page receives.
class Function : public Base {
public:
    using Callable = std::function<GS::Ref<Base>(GS::Ref<Base>)>;

    Function(const GS::UniString& name, Callable callable) : name_(name), callable_(std::move(callable)) {}

    const GS::UniString& GetName() const { return name_; }
    GS::Ref<Base> Call(GS::Ref<Base> argument) const {
        return callable_ ? callable_(argument) : GS::Ref<Base>();
    }

private:
    GS::UniString name_;
    Callable callable_;
};

// A named object holding functions, in the order they were added.
class Object : public Base {
public:
    explicit Object(const GS::UniString& name) : name_(name) {}

    const GS::UniString& GetName() const { return name_; }
    void AddItem(GS::Ref<Function> function) { functions_.push_back(std::move(function)); }
    const std::vector<GS::Ref<Function>>& GetFunctions() const { return functions_; }
    // The first function of that name, or an empty reference.
    GS::Ref<Function> FindFunction(const GS::UniString& name) const;

private:
    GS::UniString name_;
    std::vector<GS::Ref<Function>> functions_;
};

} // namespace JS
