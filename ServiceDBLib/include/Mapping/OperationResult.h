#pragma once
// The result of a change of one object of the service database.

#include <ostream>

namespace Nubo {
namespace Mapping {
namespace OperationResult {

/// With its fixed underlying type every `int` is a valid value; those
/// outside the list print as "Unknown".
enum Enum : int {
    ErrorOnUpdate = 0,         ///< the change failed
    ServiceErrorOnUpdate = 1,  ///< the change failed in the application
    ObjectUpdated = 2,         ///< applied; a delete may go on
    ObjectCreated = 3,         ///< an object was created
    ObjectUnchanged = 4,       ///< nothing to do
    ObjectProcessed = 5,       ///< taken over by the application, completed later
};

/// The name of the result ("Unknown" for another value); found by
/// argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, Enum result);

}  // namespace OperationResult
}  // namespace Mapping
}  // namespace Nubo
