// The check of a tool call's arguments against the tool's own input schema,
// before its handler runs: the types of the listed arguments, the values an
// "enum" allows, and no argument the schema does not list when it says
// "additionalProperties": false. JSON null stands for an absent argument (the
// handlers ask for the ones they need), so only values that are there are
// checked. The schemas are the tools' static texts: the subset they use is
// the subset read here.
#include <cmath>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_mcp.h"
#include "zt_utf8.h"

namespace {

// The value's kind as a message names it.
const char* kind_name(const zt_json_node* value) {
    switch (zt_json_kind(value)) {
        case ZT_JSON_BOOL: return "booleano";
        case ZT_JSON_NUMBER: {
            double number = zt_json_as_number(value, 0);
            if (!std::isfinite(number)) return "numero infinito";
            return std::trunc(number) == number ? "numero inteiro" : "numero com fracao";
        }
        case ZT_JSON_STRING: return "texto";
        case ZT_JSON_ARRAY: return "lista";
        case ZT_JSON_OBJECT: return "objeto";
        default: return "nulo";
    }
}

// A schema type name in the message's words.
const char* type_word(const char* type) {
    if (std::strcmp(type, "integer") == 0) return "numero inteiro";
    if (std::strcmp(type, "number") == 0) return "numero";
    if (std::strcmp(type, "string") == 0) return "texto";
    if (std::strcmp(type, "boolean") == 0) return "booleano (true ou false)";
    if (std::strcmp(type, "object") == 0) return "objeto";
    if (std::strcmp(type, "array") == 0) return "lista";
    return type;
}

bool has_type(const zt_json_node* value, const char* type) {
    const int kind = zt_json_kind(value);
    if (std::strcmp(type, "integer") == 0) {
        if (kind != ZT_JSON_NUMBER) return false;
        double number = zt_json_as_number(value, NAN);
        return std::isfinite(number) && std::trunc(number) == number;
    }
    if (std::strcmp(type, "number") == 0) return kind == ZT_JSON_NUMBER;
    if (std::strcmp(type, "string") == 0) return kind == ZT_JSON_STRING;
    if (std::strcmp(type, "boolean") == 0) return kind == ZT_JSON_BOOL;
    if (std::strcmp(type, "object") == 0) return kind == ZT_JSON_OBJECT;
    if (std::strcmp(type, "array") == 0) return kind == ZT_JSON_ARRAY;
    return true;  // a type this check does not know refuses nothing
}

// The property schema's "type" (a name or a list of names): true when the
// value has one of them; `wanted` gets their words joined by " ou ".
bool type_fits(const zt_json_node* property, const zt_json_node* value, std::string* wanted) {
    zt_json_held type(zt_json_object_get(property, "type"));
    if (zt_json_kind(type.node) == ZT_JSON_STRING) {
        *wanted = type_word(zt_json_as_string(type.node));
        return has_type(value, zt_json_as_string(type.node));
    }
    if (zt_json_kind(type.node) != ZT_JSON_ARRAY) return true;
    bool fits = false;
    for (int i = 0; i < zt_json_array_length(type.node); i++) {
        zt_json_held name(zt_json_array_get(type.node, i));
        if (zt_json_kind(name.node) != ZT_JSON_STRING) continue;
        if (!wanted->empty()) *wanted += " ou ";
        *wanted += type_word(zt_json_as_string(name.node));
        fits = fits || has_type(value, zt_json_as_string(name.node));
    }
    return fits;
}

// The property schema's "enum" of texts: true when there is none or the value is one; `allowed` lists them.
bool enum_fits(const zt_json_node* property, const zt_json_node* value, std::string* allowed) {
    zt_json_held list(zt_json_object_get(property, "enum"));
    if (zt_json_kind(list.node) != ZT_JSON_ARRAY) return true;
    bool fits = false;
    for (int i = 0; i < zt_json_array_length(list.node); i++) {
        zt_json_held item(zt_json_array_get(list.node, i));
        if (zt_json_kind(item.node) != ZT_JSON_STRING) continue;
        if (!allowed->empty()) *allowed += ", ";
        *allowed += zt_json_as_string(item.node);
        fits = fits || (zt_json_kind(value) == ZT_JSON_STRING &&
                        std::strcmp(zt_json_as_string(value), zt_json_as_string(item.node)) == 0);
    }
    return fits;
}

// The names the schema lists, joined by ", ", or "nenhum".
std::string listed_names(const zt_json_node* properties) {
    std::string names;
    for (int i = 0; i < zt_json_object_size(properties); i++) {
        if (!names.empty()) names += ", ";
        names += zt_json_object_key_at(properties, i);
    }
    return names.empty() ? "nenhum" : names;
}

}  // namespace

extern "C" bool zt_mcp_arguments_fit(const char* schema_text, const zt_json_node* arguments, char* message,
                                     size_t size) {
    if (message != nullptr && size > 0) message[0] = '\0';
    if (schema_text == nullptr || zt_json_kind(arguments) != ZT_JSON_OBJECT) return true;
    zt_json_held schema(zt_json_parse(schema_text, nullptr, 0));
    if (zt_json_kind(schema.node) != ZT_JSON_OBJECT) return true;
    zt_json_held properties(zt_json_object_get(schema.node, "properties"));
    zt_json_held extra(zt_json_object_get(schema.node, "additionalProperties"));
    const bool closed = zt_json_kind(extra.node) == ZT_JSON_BOOL && !zt_json_as_bool(extra.node, true);
    for (int i = 0; i < zt_json_object_size(arguments); i++) {
        const char* name = zt_json_object_key_at(arguments, i);
        zt_json_held value(zt_json_object_get(arguments, name));
        zt_json_held property(zt_json_kind(properties.node) == ZT_JSON_OBJECT ? zt_json_object_get(properties.node, name)
                                                                            : nullptr);
        if (property.node == nullptr) {
            if (!closed) continue;
            zt_utf8_format(message, size, "Argumento desconhecido \"%.60s\" (aceitos: %s); nada foi feito", name,
                           listed_names(properties.node).c_str());
            return false;
        }
        if (zt_json_kind(value.node) == ZT_JSON_NULL) continue;
        std::string wanted;
        if (!type_fits(property.node, value.node, &wanted)) {
            zt_utf8_format(message, size, "O argumento \"%.60s\" deve ser %s, nao %s; nada foi feito", name,
                           wanted.c_str(), kind_name(value.node));
            return false;
        }
        std::string allowed;
        if (!enum_fits(property.node, value.node, &allowed)) {
            zt_utf8_format(message, size, "O argumento \"%.60s\" deve ser um de: %s (veio \"%.60s\"); nada foi feito",
                           name, allowed.c_str(),
                           zt_json_kind(value.node) == ZT_JSON_STRING ? zt_json_as_string(value.node) : "?");
            return false;
        }
    }
    return true;
}
