#pragma once
// The data identifier 0447 (time zone) as the diagnosis module holds it.

#include <memory>

#include "hora/StateManagerInterface.h"
#include "zd/hexo/diagnosis/MeasurementService.h"

namespace hora {

class DiagTimezoneServiceInterface : public zd::hexo::diagnosis::MeasurementService {
public:
    /// The state manager whose time zone the identifier shows.
    /// @throws std::invalid_argument "State manager is null!" for an empty
    ///         pointer; the one held before stays.
    virtual void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) = 0;
};

}  // namespace hora
