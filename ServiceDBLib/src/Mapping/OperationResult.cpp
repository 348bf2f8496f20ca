#include "Mapping/OperationResult.h"

namespace Nubo {
namespace Mapping {

std::ostream& operator<<(std::ostream& out, OperationResult::Enum result) {
    switch (result) {
    case OperationResult::ErrorOnUpdate: return out << "ErrorOnUpdate";
    case OperationResult::ServiceErrorOnUpdate: return out << "ServiceErrorOnUpdate";
    case OperationResult::ObjectUpdated: return out << "ObjectUpdated";
    case OperationResult::ObjectCreated: return out << "ObjectCreated";
    case OperationResult::ObjectUnchanged: return out << "ObjectUnchanged";
    case OperationResult::ObjectProcessed: return out << "ObjectProcessed";
    }
    return out << "Unknown";
}

}  // namespace Mapping
}  // namespace Nubo
