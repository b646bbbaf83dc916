#include "shell/args.h"

namespace quillbox::args {
namespace {

const char* type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::discarded: return "invalid";
        default: return "a number";
    }
}

Error wrong_type(const Json& value, const std::string& command, const std::string& member, const char* expected) {
    return make_error("invalid args `" + member + "` for command `" + command + "`: invalid type: " +
                      type_name(value) + ", expected " + expected);
}

const Json* member_of(const Json& args, const std::string& member) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(member);
    if (it == args.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

Result<std::string> required_string(const Json& args, const std::string& command, const std::string& member) {
    const Json* v = member_of(args, member);
    if (!v) return make_error("command " + command + " missing required key " + member);
    if (!v->is_string()) return wrong_type(*v, command, member, "a string");
    return v->get<std::string>();
}

Result<std::optional<double>> optional_number(const Json& args, const std::string& command, const std::string& member) {
    const Json* v = member_of(args, member);
    if (!v) return std::optional<double>{};
    if (!v->is_number()) return wrong_type(*v, command, member, "a number");
    return std::optional<double>{v->get<double>()};
}

Result<std::optional<std::string>> optional_string(const Json& args, const std::string& command, const std::string& member) {
    const Json* v = member_of(args, member);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string()) return wrong_type(*v, command, member, "a string");
    return std::optional<std::string>{v->get<std::string>()};
}

Result<std::optional<bool>> optional_bool(const Json& args, const std::string& command, const std::string& member) {
    const Json* v = member_of(args, member);
    if (!v) return std::optional<bool>{};
    if (!v->is_boolean()) return wrong_type(*v, command, member, "a boolean");
    return std::optional<bool>{v->get<bool>()};
}

}  // namespace quillbox::args
