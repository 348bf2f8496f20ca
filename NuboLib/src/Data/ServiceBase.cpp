/*
 * Defines the attribute names that service objects use for privileges, service categories,
 * versions, port and description.
 */
#include "Nubo/Data/ServiceBase.h"

namespace Nubo {
namespace Data {

const std::string ServiceBase::KEY_PRIVILEGES = "privileges";
const std::string ServiceBase::KEY_SERVICE_CATEGORIES = "serviceCategories";
const std::string ServiceBase::KEY_VERSIONS = "versions";
const std::string ServiceBase::KEY_PORT = "port";
const std::string ServiceBase::KEY_DESCRIPTION = "description";

}  // namespace Data
}  // namespace Nubo
