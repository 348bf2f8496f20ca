#include "Nubo/Data/AttributeValueBase.h"

namespace Nubo {
namespace Data {

// Values of different classes order by the texts of their generic forms, as
// the dynamic-value library compares them (an empty side is never less).
int AttributeValueBase::compare(const AttributeValueBase& other) const {
    const Poco::Dynamic::Var mine = asGeneric();
    const Poco::Dynamic::Var theirs = other.asGeneric();
    if (mine < theirs) return -1;
    if (theirs < mine) return 1;
    return 0;
}

}  // namespace Data
}  // namespace Nubo
