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

// What the host knows of a call besides its argument: the address of the document that made it. A window
// may show another document by the time the call runs (the page moved on while its call waited), so this is
// the address that says whose call it is; it is empty when the host cannot tell.
struct CallOrigin {
    GS::UniString documentAddress;
};

// A named function: the callable gets the page's argument (an empty reference when the page passed
// none) and answers the value the page receives. A callable that judges its caller takes the call's origin
// as well.
class Function : public Base {
public:
    using Callable = std::function<GS::Ref<Base>(GS::Ref<Base>)>;
    using CallableWithOrigin = std::function<GS::Ref<Base>(GS::Ref<Base>, const CallOrigin&)>;

    Function(const GS::UniString& name, Callable callable) : name_(name), callable_(std::move(callable)) {}
    Function(const GS::UniString& name, CallableWithOrigin callable)
        : name_(name), callableWithOrigin_(std::move(callable)) {}

    const GS::UniString& GetName() const { return name_; }
    // A call whose origin the host does not know.
    GS::Ref<Base> Call(GS::Ref<Base> argument) const { return Call(std::move(argument), CallOrigin{}); }
    GS::Ref<Base> Call(GS::Ref<Base> argument, const CallOrigin& origin) const {
        if (callableWithOrigin_)
            return callableWithOrigin_(argument, origin);
        return callable_ ? callable_(argument) : GS::Ref<Base>();
    }

private:
    GS::UniString name_;
    Callable callable_;
    CallableWithOrigin callableWithOrigin_;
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
