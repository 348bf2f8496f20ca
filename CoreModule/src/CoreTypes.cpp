/*
 * Names each input interface type for logging; any value outside the five listed cases yields the
 * literal "UNKNOWN", so the result is never null.
 */
#include "hora/CoreTypes.h"

namespace hora {

const char* toString(InputInterfaceType type) {
    switch (type) {
        case InputInterfaceType::INTERNAL:
            return "INTERNAL";
        case InputInterfaceType::NUBO:
            return "NUBO";
        case InputInterfaceType::SOMEIP:
            return "SOMEIP";
        case InputInterfaceType::DIAGNOSIS:
            return "DIAGNOSIS";
        case InputInterfaceType::FACTORY_RESET:
            return "FACTORY_RESET";
    }
    return "UNKNOWN";
}

}  // namespace hora
