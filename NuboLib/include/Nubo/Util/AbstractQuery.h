#pragma once
// Small query and filter interfaces over containers.

namespace Nubo {
namespace Util {

template <class Input, class Output>
class AbstractQuery {
public:
    virtual Output query(const Input& input) const = 0;
    virtual ~AbstractQuery() = default;
};

template <class Container>
class AbstractFilter : public AbstractQuery<Container, Container> {};

}  // namespace Util
}  // namespace Nubo
