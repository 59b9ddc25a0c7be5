/*
 * Lets nlohmann::json convert U256 values by itself, writing them with to_hex and reading them
 * with from_hex, whose refusals become json exceptions.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "core/u256.hpp"

// A U256 travels in JSON as the string of its hex text.
template <>
struct nlohmann::adl_serializer<tamzo::U256> {
    static void to_json(json& j, const tamzo::U256& value) { j = tamzo::to_hex(value); }

    static void from_json(const json& j, tamzo::U256& value) {
        if (!j.is_string()) {
            throw json::type_error::create(
                302, "invalid type: " + std::string(j.type_name()) + ", expected a hex string", &j);
        }
        // Reading is as lenient as from_hex: a string longer than 64 characters passes if its
        // start does.
        auto parsed = tamzo::from_hex(j.get_ref<const std::string&>());
        if (!parsed) {
            throw json::other_error::create(
                501, "invalid value: \"" + j.get<std::string>() + "\", expected a hex string", &j);
        }
        value = *parsed;
    }
};
