/*
 * Prints each OperationResult value to a stream by its enumerator name, so results can go straight
 * into log lines.
 */
#include "Mapping/OperationResult.h"

namespace Nubo {
namespace Mapping {
namespace OperationResult {

std::ostream& operator<<(std::ostream& out, Enum result) {
    switch (result) {
    case ErrorOnUpdate: return out << "ErrorOnUpdate";
    case ServiceErrorOnUpdate: return out << "ServiceErrorOnUpdate";
    case ObjectUpdated: return out << "ObjectUpdated";
    case ObjectCreated: return out << "ObjectCreated";
    case ObjectUnchanged: return out << "ObjectUnchanged";
    case ObjectProcessed: return out << "ObjectProcessed";
    }
    // Reached only when no case matched, such as an integer cast to Enum, so even an out-of-range
    // value prints text.
    return out << "Unknown";
}

}  // namespace OperationResult
}  // namespace Mapping
}  // namespace Nubo
