#pragma once
// Conversion of typed values to and from their entries in the storage file.

#include <nlohmann/json.hpp>

#include "ara/per/kvs_type.h"

namespace ara {
namespace per {

/// An entry is {"type": "<type name>", "value": <value>}.
class KvsTypeCodec {
public:
    static nlohmann::json ToJson(const KvsType& value);
    /// @throws std::runtime_error naming what is wrong with the entry.
    static KvsType FromJson(const nlohmann::json& entry);
};

}  // namespace per
}  // namespace ara
