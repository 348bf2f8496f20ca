#pragma once
// Entry of a factory reset.

namespace hora {

/// Threading: any thread; returns without waiting for the reset.
class ResettableService {
public:
    virtual ~ResettableService() = default;

    virtual void factoryReset() = 0;
};

}  // namespace hora
